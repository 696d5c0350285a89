// What the vision sources share and no other module reads.
#pragma once
#include <cstdint>

struct t_object;
struct t_vt;

void ForgetAppliedShaderModel();
// A clone in no list: the resource layer links it where its caller asks.
t_object *CloneObjectRecord(t_object *object, const char *name, uint32_t flags);
// Walks the current level's tables of an object.
void ForEachCurrentTable(t_object *object, void (*func)(t_vt *table));
// Walks the tables of every level of an object.
void ForEachTable(t_object *object, void (*func)(t_vt *table, void *data), void *data);
// A file named by its bare name: not empty, no folder, no way up, no drive.
bool IsPlainFileName(const char *name);
// Lets go of the table's vertex buffer reference only.
void ReleaseVertexBufferRef(t_vt *table);
