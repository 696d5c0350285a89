/*Layoutbench: START_OBJECT: MESSAGE */
u32 EverykindMsg(T_WINDOW *win,u32 item_code,u32 msg,void *data)
{
	switch(msg)
	{
	case ACT_TERMINATE:
		RemoveWindow(win);
		return(0);
	}
	switch(item_code)
	{
	case 0x1:		/*New Checkbox*/
		break;
	case 0x2:		/*My Listbox*/
		break;
	case 0x3:		/*New Radio button*/
		break;
	case 0x4:		/*My slider*/
		break;
	case 0x5:		/*My slider*/
		break;
	case 0x6:		/*New Text*/
		break;
	case 0x7:		/*My String*/
		break;
	case 0x8:		/*My Tree*/
		break;
	case 0x9:		/*My ScrollBar*/
		break;
	case 0xa:		/*My ScrollBar*/
		break;
	case 0xb:		/*New Button*/
		break;
	case 0xc:		/*My DropBox*/
		break;
	case 0xd:		/*New Flat Colour*/
		break;
	case 0xe:		/*New Texture gadget*/
		break;
	case 0xf:		/*New Scene gadget*/
		break;
	case 0x10:		/*New User gadget*/
		break;
	}
	return(0);
}
/*Layoutbench: END_OBJECT: MESSAGE */

/*Layoutbench: START_OBJECT: PAGE */
T_WINDOW *OpenEverykindWindow()
{
	T_WINDOW_HANDLER *wh;
	T_WINDOW *win;
	T_WINDOWOBJINIT win_init;
	T_GADGET_HANDLER *gh;
	T_GADGET *gad;
	T_GADGETOBJECTINIT gadinit;

	ClearGadInit;
	ClearWinInit;

/*Layoutbench: START_OBJECT: WINDOW */
	wh=FindWindowHandler();
	win_init.flags=WF_CLOSE|WF_RESIZE|WF_TITLE|WF_MOVE|WF_BORDER|WF_CHILD|WF_CLIP_PARENT;
	win_init.x=0;
	win_init.y=0;
	win_init.w=420;
	win_init.h=320;
	win_init.icon=0;
	win_init.idcmp=IDCMP_TERMINATE;
	win_init.bitmap=NULL;
	win_init.message=EverykindMsg;
	win_init.icon_bank=NULL;
	win=ICreateWindow("Every kind");
	gh=(T_GADGET_HANDLER *)NewGadgetHandler(win);
/*Layoutbench: END_OBJECT: WINDOW */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=10;
	gadinit.y=10;
	gadinit.base_width=100;
	gadinit.base_height=16;
	gadinit.item_code=0x1;
	gadinit.action=ACT_LMOUSE_UP|ACT_LMOUSE_DBL;
	gadinit.tab[0]=0x80000010;
	gadinit.tab[1]=0x2;
	gadinit.type=GADGET_TYPE_CHECK_BOX;
	gad=CreateGadget("New Checkbox");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.y=30;
	gadinit.base_width=120;
	gadinit.base_height=80;
	gadinit.item_code=0x2;
	gadinit.tab[0]=0x1;
	gadinit.tab[1]=0x3;
	gadinit.type=GADGET_TYPE_LIST_BOX;
	gad=CreateGadget("My Listbox");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.y=116;
	gadinit.base_width=118;
	gadinit.base_height=16;
	gadinit.item_code=0x3;
	gadinit.tab[0]=0x2;
	gadinit.tab[1]=0x4;
	gadinit.type=GADGET_TYPE_RADIOBUTTON;
	gad=CreateGadget("New Radio button");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=140;
	gadinit.y=10;
	gadinit.base_width=120;
	gadinit.item_code=0x4;
	gadinit.flags=GADGET_FLAGS_HORIZONTAL;
	gadinit.tab[0]=0x3;
	gadinit.tab[1]=0x5;
	gadinit.type=GADGET_TYPE_SLIDER;
	gadinit.max=100;
	gadinit.step=1;
	gadinit.mark_width=12;
	gadinit.mark_height=14;
	gad=CreateGadget("My slider");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=270;
	gadinit.base_width=16;
	gadinit.base_height=100;
	gadinit.item_code=0x5;
	gadinit.flags=GADGET_FLAGS_VERTICAL;
	gadinit.tab[0]=0x4;
	gadinit.tab[1]=0x6;
	gad=CreateGadget("My slider");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=140;
	gadinit.y=30;
	gadinit.base_width=80;
	gadinit.base_height=14;
	gadinit.item_code=0x6;
	gadinit.flags=GADGET_FLAGS_NO_BORDER;
	gadinit.tab[0]=0x5;
	gadinit.tab[1]=0x7;
	gadinit.type=GADGET_TYPE_TEXT;
	gad=CreateGadget("New Text");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.y=50;
	gadinit.base_width=120;
	gadinit.base_height=16;
	gadinit.item_code=0x7;
	gadinit.flags=0;
	gadinit.tab[0]=0x6;
	gadinit.tab[1]=0x8;
	gadinit.type=GADGET_TYPE_STRING;
	gadinit.cursor=5;
	gadinit.data=&PutStringName;
	gadinit.max=STRINGS_MAX_SIZE;
	gad=CreateGadget("My String");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.y=74;
	gadinit.base_height=90;
	gadinit.item_code=0x8;
	gadinit.tab[0]=0x7;
	gadinit.tab[1]=0x9;
	gadinit.type=GADGET_TYPE_TREE;
	gad=CreateGadget("My Tree");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=10;
	gadinit.y=140;
	gadinit.base_width=16;
	gadinit.base_height=16;
	gadinit.item_code=0x9;
	gadinit.flags=GADGET_FLAGS_VERTICAL;
	gadinit.tab[0]=0x8;
	gadinit.tab[1]=0xa;
	gadinit.type=GADGET_TYPE_SCROLLBAR;
	gadinit.max=64;
	gad=CreateGadget("My ScrollBar");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=300;
	gadinit.y=10;
	gadinit.item_code=0xa;
	gadinit.flags=GADGET_FLAGS_HORIZONTAL;
	gadinit.tab[0]=0x9;
	gadinit.tab[1]=0xb;
	gad=CreateGadget("My ScrollBar");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=330;
	gadinit.base_width=80;
	gadinit.base_height=100;
	gadinit.item_code=0x0;
	gadinit.flags=GADGET_FLAGS_NO_BORDER;
	gadinit.action=0;
	gadinit.tab[0]=0x0;
	gadinit.tab[1]=0x0;
	gadinit.type=GADGET_TYPE_GROUP;
	gad=CreateGadget("New Group");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=10;
	gadinit.y=170;
	gadinit.base_height=24;
	gadinit.item_code=0xb;
	gadinit.flags=0;
	gadinit.action=ACT_LMOUSE_UP|ACT_LMOUSE_DBL;
	gadinit.tab[0]=0xa;
	gadinit.tab[1]=0xc;
	gadinit.type=GADGET_TYPE_BUTTON;
	gad=CreateGadget("New Button");

	SetGadgetColours(gad,0xffbfbfbf,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=100;
	gadinit.base_width=120;
	gadinit.base_height=18;
	gadinit.item_code=0xc;
	gadinit.tab[0]=0xb;
	gadinit.tab[1]=0xd;
	gadinit.type=GADGET_TYPE_DROP_BOX;
	gad=CreateGadget("My DropBox");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=230;
	gadinit.base_width=40;
	gadinit.base_height=30;
	gadinit.item_code=0xd;
	gadinit.tab[0]=0xc;
	gadinit.tab[1]=0xe;
	gadinit.type=GADGET_TYPE_COLOUR_FLAT;
	gadinit.cursor=8;
	gadinit.data=&cb;
	gad=CreateGadget("New Flat Colour");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=280;
	gadinit.base_width=60;
	gadinit.base_height=60;
	gadinit.item_code=0xe;
	gadinit.tab[0]=0xd;
	gadinit.tab[1]=0xf;
	gadinit.type=GADGET_TYPE_TEXTURE;
	gadinit.data=&tg;
	gad=CreateGadget("New Texture gadget");

	SetGadgetColours(gad,0xffbfbfbf,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=10;
	gadinit.y=200;
	gadinit.base_width=120;
	gadinit.base_height=90;
	gadinit.item_code=0xf;
	gadinit.tab[0]=0xe;
	gadinit.tab[1]=0x10;
	gadinit.type=GADGET_TYPE_SCENE;
	gadinit.data=&sg;
	gad=CreateGadget("New Scene gadget");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=140;
	gadinit.base_width=60;
	gadinit.base_height=40;
	gadinit.item_code=0x10;
	gadinit.tab[0]=0xf;
	gadinit.tab[1]=0x1;
	gadinit.type=GADGET_TYPE_USER;
	gad=CreateGadget("New User gadget");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */
	return(win);
}
/*Layoutbench: END_OBJECT: PAGE */
