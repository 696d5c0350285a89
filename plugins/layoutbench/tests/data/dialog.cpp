/*Layoutbench: START_OBJECT: MESSAGE */
u32 SmalldialogMsg(T_WINDOW *win,u32 item_code,u32 msg,void *data)
{
	switch(msg)
	{
	case ACT_TERMINATE:
		RemoveWindow(win);
		return(0);
	}
	switch(item_code)
	{
	case 0x1:		/*Name:*/
		break;
	case 0x2:		/*My String*/
		break;
	case 0x3:		/*Remember me*/
		break;
	case 0x4:		/*My slider*/
		break;
	case 0x5:		/*OK*/
		break;
	case 0x6:		/*Cancel*/
		break;
	}
	return(0);
}
/*Layoutbench: END_OBJECT: MESSAGE */

/*Layoutbench: START_OBJECT: PAGE */
T_WINDOW *OpenSmalldialogWindow()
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
	win_init.w=300;
	win_init.h=180;
	win_init.icon=0;
	win_init.idcmp=IDCMP_TERMINATE;
	win_init.bitmap=NULL;
	win_init.message=SmalldialogMsg;
	win_init.icon_bank=NULL;
	win=ICreateWindow("Small dialog");
	gh=(T_GADGET_HANDLER *)NewGadgetHandler(win);
/*Layoutbench: END_OBJECT: WINDOW */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=6;
	gadinit.y=6;
	gadinit.base_width=280;
	gadinit.base_height=90;
	gadinit.flags=GADGET_FLAGS_NO_BORDER;
	gadinit.type=GADGET_TYPE_GROUP;
	gad=CreateGadget("Sign in");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=16;
	gadinit.y=24;
	gadinit.base_width=60;
	gadinit.base_height=14;
	gadinit.item_code=0x1;
	gadinit.action=ACT_LMOUSE_UP|ACT_LMOUSE_DBL;
	gadinit.tab[0]=0x4;
	gadinit.tab[1]=0x2;
	gadinit.type=GADGET_TYPE_TEXT;
	gad=CreateGadget("Name:");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=80;
	gadinit.y=22;
	gadinit.base_width=190;
	gadinit.base_height=16;
	gadinit.item_code=0x2;
	gadinit.flags=0;
	gadinit.tab[0]=0x80000004;
	gadinit.tab[1]=0x3;
	gadinit.type=GADGET_TYPE_STRING;
	gadinit.cursor=5;
	gadinit.data=&PutStringName;
	gadinit.max=STRINGS_MAX_SIZE;
	gad=CreateGadget("My String");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=16;
	gadinit.y=56;
	gadinit.base_width=140;
	gadinit.item_code=0x3;
	gadinit.tab[0]=0x2;
	gadinit.tab[1]=0x5;
	gadinit.type=GADGET_TYPE_CHECK_BOX;
	gad=CreateGadget("Remember me");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=170;
	gadinit.base_width=100;
	gadinit.item_code=0x4;
	gadinit.flags=GADGET_FLAGS_HORIZONTAL;
	gadinit.tab[0]=0x6;
	gadinit.tab[1]=0x2;
	gadinit.type=GADGET_TYPE_SLIDER;
	gadinit.max=100;
	gadinit.step=1;
	gadinit.mark_width=12;
	gadinit.mark_height=14;
	gad=CreateGadget("My slider");

	SetGadgetColours(gad,0xfffff8ef,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=100;
	gadinit.y=110;
	gadinit.base_width=80;
	gadinit.base_height=24;
	gadinit.item_code=0x5;
	gadinit.flags=0;
	gadinit.tab[0]=0x3;
	gadinit.tab[1]=0x6;
	gadinit.type=GADGET_TYPE_BUTTON;
	gad=CreateGadget("OK");

	SetGadgetColours(gad,0xffbfbfbf,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */

/*Layoutbench: START_OBJECT: GADGET */
	gadinit.x=190;
	gadinit.item_code=0x6;
	gadinit.tab[0]=0x5;
	gadinit.tab[1]=0x4;
	gad=CreateGadget("Cancel");

	SetGadgetColours(gad,0xffbfbfbf,0xff000000);
/*Layoutbench: END_OBJECT: GADGET */
	return(win);
}
/*Layoutbench: END_OBJECT: PAGE */
