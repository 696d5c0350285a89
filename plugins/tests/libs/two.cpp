// A library with two open functions: which one would be the application is not clear.
struct t_Window;
struct T_CREATE_APPLICATION;

extern "C" t_Window *Dll_OpenFirstWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}

extern "C" t_Window *Dll_OpenSecondWindow(T_CREATE_APPLICATION *)
{
    return nullptr;
}
