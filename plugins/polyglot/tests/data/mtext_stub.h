// The framework's text table as the generated sources see it.
#pragma once
struct T_MTEXT { int used; };
void InitMText(T_MTEXT *t, unsigned n);
void FreeMText(T_MTEXT *t);
bool InstallMTextFromScript(T_MTEXT *t, const char *name, const char *section);
char *GetFieldInMText(T_MTEXT *t, unsigned n);
