// Collision databases: the octree's file form, its references to the scene's collision
// triangles, and where the file lives.
#include "vision/cdb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "exec/byteorder.h"
#include "exec/execbase.h"
#include "exec/files.h"
#include "exec/log.h"
#include "exec/memory.h"
#include "exec/resources.h"
#include "exec/rfile.h"
#include "platform/files.h"
#include "platform/overlay.h"
#include "vision/blockgrid.h"
#include "vision/colltri.h"
#include "vision/object.h"
#include "vision/octree.h"
#include "vision/scene.h"

namespace {

// Saves a scene's collision octree to a .cdb file and loads it back. Leaves point at collision
// triangles, so cReferenceIndex turns each pointer into an object number, a table index and a
// triangle index, and back again on reading. SerialiseOctree builds the bytes in memory;
// ReadOctree takes them in the same order through a bounded cursor and refuses a tree that names
// an unknown triangle or leaves one out. UpdateCollisionDatabase ties this together: it drops the
// old octree, then reads a file newer than the scene or else builds the octree and writes it.
constexpr uint32_t kHeaderBytes = 12 + 36;
constexpr uint32_t kReferenceBytes = 6;
// A file past this is no database of any scene that fits in memory.
constexpr uint32_t kMaxFileBytes = 0x40000000u;

const char *SceneName(const t_scene *scene)
{
    const char *name = scene->resource.resource.node.name;
    return name != nullptr ? name : "";
}

// ---- references --------------------------------------------------------------------------

// The collision tables of the scene's collision objects, by reference and by address.
class cReferenceIndex {
public:
    explicit cReferenceIndex(t_scene *scene)
    {
        for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
            t_object *object = reinterpret_cast<t_object *>(n);
            t_List *list = IsCollisionObject(object) ? GetCollisionTableList(object) : nullptr;
            if (list == nullptr) {
                continue;
            }
            for (const Entry &e : bynumber) {
                // References name an object by its number alone, so two objects sharing one would
                // make them ambiguous. The walk goes on, but the index is marked unsound and both
                // the writer and the reader refuse it.
                if (e.object->number == object->number && e.object != object) {
                    myprintf(0, "Collisions: The objects %s and %s share the number %u", e.object->resource.resource.node.name,
                             n->name, unsigned(object->number));
                    sound = false;
                    break;
                }
            }
            uint32_t index = 0;
            // The index counts every table, collision table or not: with collision tables first
            // and third in the list, the two get 0 and 2.
            for (t_Node *t = list->head; t->succ != nullptr; t = t->succ, index++) {
                t_vt *table = reinterpret_cast<t_vt *>(t);
                if (!IsCollisionTable(table)) {
                    continue;
                }
                if (index > 0xFFFF) {
                    myprintf(0, "Collisions: %s has too many vertex tables", n->name);
                    sound = false;
                    break;
                }
                // The running total before this table becomes its first serial: with tables of 10
                // and 4 triangles, triangle 3 of the second has serial 10 + 3 = 13.
                bynumber.push_back({object, table, object->number, uint16_t(index), triangles});
                triangles += table->facecount;
            }
        }
        std::sort(bynumber.begin(), bynumber.end(), [](const Entry &a, const Entry &b) {
            return a.number != b.number ? a.number < b.number : a.index < b.index;
        });
        byaddress.reserve(bynumber.size());
        // These point into bynumber, so they are taken after its sort and it must not change
        // afterwards.
        for (const Entry &e : bynumber) {
            byaddress.push_back(&e);
        }
        std::sort(byaddress.begin(), byaddress.end(), [](const Entry *a, const Entry *b) {
            // std::less gives a total order even for pointers into unrelated allocations, which
            // plain < does not promise.
            return std::less<const void *>()(a->table->facedata, b->table->facedata);
        });
    }

    bool Sound() const { return sound; }
    uint32_t Triangles() const { return triangles; }

    bool Find(const T_COLLISION_TRIANGLE *triangle, uint16_t *objectnumber, uint16_t *tableindex,
              uint16_t *triangleindex) const
    {
        auto after = std::upper_bound(byaddress.begin(), byaddress.end(), static_cast<const void *>(triangle),
                                      [](const void *p, const Entry *e) {
                                          return std::less<const void *>()(p, e->table->facedata);
                                      });
        // The search gives the first table that starts past the triangle, so only the one before
        // it can hold the triangle. With tables at 1000 and 5000, an address of 5200 steps back to
        // 5000, and one of 900 has nothing before it.
        if (after == byaddress.begin()) {
            return false;
        }
        const Entry &e = **(after - 1);
        const uint32_t i = GetTriangleIndex(e.table, triangle);
        if (i == ~0u) {
            return false;
        }
        *objectnumber = e.number;
        *tableindex = e.index;
        *triangleindex = uint16_t(i);
        return true;
    }

    // With serial, the triangle's number among all collision triangles of the scene.
    T_COLLISION_TRIANGLE *Resolve(uint16_t objectnumber, uint16_t tableindex, uint16_t triangleindex,
                                  uint32_t *serial = nullptr) const
    {
        auto at = std::lower_bound(bynumber.begin(), bynumber.end(), std::make_pair(objectnumber, tableindex),
                                   [](const Entry &e, const std::pair<uint16_t, uint16_t> &key) {
                                       return e.number != key.first ? e.number < key.first : e.index < key.second;
                                   });
        // lower_bound stops at the next entry when the pair is absent, so the match has to be
        // confirmed.
        if (at == bynumber.end() || at->number != objectnumber || at->index != tableindex) {
            return nullptr;
        }
        // Set before the triangle index is checked: the serial counts only when the result is not
        // null.
        if (serial != nullptr) {
            *serial = at->first + triangleindex;
        }
        return GetTrianglePointer(at->table, triangleindex);
    }

private:
    struct Entry {
        t_object *object;
        t_vt *table;
        uint16_t number;
        uint16_t index;          // among every table of the object's list
        uint32_t first;          // the number of its first triangle among all of the scene's
    };
    std::vector<Entry> bynumber;
    std::vector<const Entry *> byaddress;
    uint32_t triangles = 0;
    bool sound = true;
};

// ---- writing -----------------------------------------------------------------------------

void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4];
    PutLe32(b, v);
    out.insert(out.end(), b, b + 4);
}

void PutF32(std::vector<uint8_t> &out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

void PutVector(std::vector<uint8_t> &out, const fvector &v)
{
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

// Writes the tree depth first. An inner node is a 0 followed, for each child slot, by a 0, or by a
// 1 and then the child; a leaf is its triangle count and that many references. Since 0 marks an
// inner node, a leaf must hold at least one triangle.
bool PutNode(std::vector<uint8_t> &out, const T_OCTREE_NODE *node, const cReferenceIndex &index)
{
    if (node->kind == OCTREE_INNER) {
        PutU32(out, 0);
        for (const T_OCTREE_NODE *child : reinterpret_cast<const T_OCTREE_INNER *>(node)->child) {
            PutU32(out, child != nullptr ? 1 : 0);
            if (child != nullptr && !PutNode(out, child, index)) {
                return false;
            }
        }
        return true;
    }
    const T_OCTREE_LEAF *leaf = reinterpret_cast<const T_OCTREE_LEAF *>(node);
    PutU32(out, leaf->count);
    for (uint32_t i = 0; i < leaf->count; i++) {
        // Object number, table index and triangle index, in that order: three 16-bit numbers, the
        // 6 bytes of kReferenceBytes.
        uint16_t reference[3];
        if (!index.Find(LeafTriangles(leaf)[i], &reference[0], &reference[1], &reference[2])) {
            myprintf(0, "WriteOctree: A triangle of the octree belongs to no collision table");
            return false;
        }
        for (uint16_t r : reference) {
            uint8_t b[2];
            PutLe16(b, r);
            out.insert(out.end(), b, b + 2);
        }
    }
    return true;
}

// The whole file; false, logged, when some triangle has no reference.
bool SerialiseOctree(t_scene *scene, std::vector<uint8_t> &out)
{
    const T_OCTREE *octree = scene->octree;
    if (octree == nullptr || octree->root == nullptr) {
        myprintf(0, "WriteOctree: %s has no octree", SceneName(scene));
        return false;
    }
    const cReferenceIndex index(scene);
    if (!index.Sound()) {
        return false;
    }
    // Three numbers and three vectors make 12 + 36 bytes, the kHeaderBytes that ReadOctree asks
    // for. The load flags are stored so that a file made under other flags is refused.
    PutU32(out, CDB_VERSION);
    PutU32(out, scene->loadflags);
    PutU32(out, octree->depth);
    PutVector(out, octree->minimum);
    PutVector(out, octree->maximum);
    PutVector(out, octree->leafhalf);
    return PutNode(out, &octree->root->node, index);
}

// ---- reading -----------------------------------------------------------------------------

// A bounded cursor over the file's bytes: every take is checked against what is left.
struct T_CDB_READER {
    const uint8_t *data;
    uint32_t size;
    uint32_t at;
    const cReferenceIndex *index;
    uint32_t depth;              // inner levels the file may nest
    std::vector<uint8_t> seen;   // per collision triangle: named by some leaf

    bool Take(uint32_t *v)
    {
        if (size - at < 4) {
            return false;
        }
        *v = Le32(data + at);
        at += 4;
        return true;
    }
    bool Take(float *f)
    {
        uint32_t v;
        if (!Take(&v)) {
            return false;
        }
        std::memcpy(f, &v, 4);
        // An infinite or NaN value fails the read, so no such bounds reach the octree.
        return std::isfinite(*f);
    }
    bool Take(fvector *v) { return Take(&v->x) && Take(&v->y) && Take(&v->z); }
};

T_OCTREE_NODE *TakeNode(T_CDB_READER &r, uint32_t level);

T_OCTREE_NODE *TakeLeaf(T_CDB_READER &r, uint32_t count)
{
    // Both limits come before the allocation, so a damaged count cannot ask for a huge leaf. The
    // product is 64-bit because six times a large count would wrap in 32 bits.
    if (count > r.index->Triangles() || uint64_t(count) * kReferenceBytes > r.size - r.at) {
        return nullptr;
    }
    T_OCTREE_LEAF *leaf = NewOctreeLeaf(count);
    if (leaf == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *p = r.data + r.at + i * kReferenceBytes;
        uint32_t serial = 0;
        T_COLLISION_TRIANGLE *t = r.index->Resolve(Le16(p), Le16(p + 2), Le16(p + 4), &serial);
        if (t == nullptr) {
            // One unknown triangle refuses the whole file. The leaf is not in the tree yet, so it
            // is freed here and not by the caller.
            FreeOctreeLeaf(leaf);
            return nullptr;
        }
        LeafTriangles(leaf)[i] = t;
        // A resolved triangle lies within its table, so its serial is below Triangles(), the size
        // of seen.
        r.seen[serial] = 1;
    }
    r.at += count * kReferenceBytes;
    return &leaf->node;
}

T_OCTREE_INNER *TakeInner(T_CDB_READER &r, uint32_t level)
{
    // The root is level 1. With a depth of 3, inner nodes may sit on levels 1 to 3 and leaves down
    // to level 4; the limit also bounds the recursion.
    if (level > r.depth) {
        return nullptr;
    }
    // Zeroed, so that after a failure halfway the children not yet read are null and
    // FreeOctreeNode meets only what was attached.
    auto *inner = static_cast<T_OCTREE_INNER *>(AllocMemC(sizeof(T_OCTREE_INNER)));
    if (inner == nullptr) {
        return nullptr;
    }
    inner->node.kind = OCTREE_INNER;
    for (T_OCTREE_NODE *&child : inner->child) {
        uint32_t present;
        if (!r.Take(&present) || present > 1 || (present == 1 && (child = TakeNode(r, level + 1)) == nullptr)) {
            FreeOctreeNode(&inner->node);
            return nullptr;
        }
    }
    return inner;
}

T_OCTREE_NODE *TakeNode(T_CDB_READER &r, uint32_t level)
{
    uint32_t first;
    if (!r.Take(&first)) {
        return nullptr;
    }
    if (first != 0) {
        return TakeLeaf(r, first);
    }
    T_OCTREE_INNER *inner = TakeInner(r, level);
    return inner != nullptr ? &inner->node : nullptr;
}

// ---- where the file is -------------------------------------------------------------------

// The scene's file with another extension: its name where that holds a path, else the
// name in the scene's folder (a resource keeps its bare name).
bool SceneFileWith(const t_scene *scene, const char *extension, char *out, uint32_t size)
{
    const char *name = SceneName(scene);
    // A slash or a drive letter means the name already holds a path. Testing name[0] first keeps
    // name[1] from being read past the end of an empty name.
    const bool placed = std::strpbrk(name, "\\/") != nullptr || (name[0] != 0 && name[1] == ':');
    const char *folder = scene->folder.text != nullptr ? scene->folder.text : "";
    std::string path = placed || folder[0] == 0 ? std::string(name) : std::string(folder);
    if (!placed && folder[0] != 0) {
        if (path.back() != '\\' && path.back() != '/') {
            path += '\\';
        }
        path += name;
    }
    const size_t last = path.find_last_of("\\/:");
    const size_t dot = path.find_last_of('.');
    // Only a dot after the last separator starts an extension: city.vsf becomes city.cdb, while
    // maps.v2\city keeps its folder and becomes maps.v2\city.cdb.
    if (dot != std::string::npos && (last == std::string::npos || dot > last)) {
        path.resize(dot);
    }
    path += extension;
    if (name[0] == 0 || path.size() + 1 > size) {
        myprintf(0, "Collisions: No file name for the scene %s", name);
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

const char *SceneFileExtension()
{
    const T_RESOURCE_HANDLER *scenes = GetResourceHandler(RT_SCENES);
    return scenes != nullptr && scenes->extension != nullptr ? scenes->extension : ".vsf";
}

std::string InstallRoot()
{
    const char *root = _ResourceBase.rootpath.text;
    return root != nullptr && root[0] != 0 ? platform::HostPath(root) : std::string();
}

// The system path to read the database from: the overlay's copy first.
bool DatabaseReadPath(t_scene *scene, std::string *out)
{
    char name[512];
    if (!GetCollisionDatabaseName(scene, name, sizeof(name))) {
        return false;
    }
    const std::string host = platform::HostPath(name);
    *out = host.empty() ? std::string(name) : platform::SystemPathOf(platform::PlaceReadFile(host, InstallRoot()));
    return true;
}

void ReportUnwritten(const char *name)
{
    AssertMessage(__FILE__, __LINE__, "FALSE", "Could not write to file, check Write permissions");
    myprintf(0, "Could not write to file %s, check Write permissions", name);
    _ExecBase.lastfileerror = RERR_WRITE;
}

uint32_t CountCollisionObjects(t_scene *scene)
{
    uint32_t count = 0;
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        count += IsCollisionObject(reinterpret_cast<t_object *>(n)) ? 1 : 0;
    }
    return count;
}

}  // namespace

// ---- the database ----------------------------------------------------------------------

bool GetCollisionDatabaseName(t_scene *scene, char *out, uint32_t size)
{
    return SceneFileWith(scene, ".cdb", out, size);
}

uint8_t IsCollisionDatabaseCurrent(t_scene *scene)
{
    std::string database;
    if (!DatabaseReadPath(scene, &database) || !platform::IsReadableFile(platform::HostPath(database.c_str()))) {
        return 0;
    }
    char file[512];
    if (!SceneFileWith(scene, SceneFileExtension(), file, sizeof(file))) {
        return 0;
    }
    T_FILETIME scenetime = {}, databasetime = {};
    GetFileModifiedData(file, &scenetime);
    GetFileModifiedData(database.c_str(), &databasetime);
    // Only a result below 0 makes the file current; 0 does not, so UpdateCollisionDatabase then
    // builds the octree anew.
    return CompareFileDate(&scenetime, &databasetime) < 0 ? 1 : 0;
}

// Returns the number of collision objects, not success: 0 means there was nothing to write, and a
// failed write still returns the count with lastfileerror set. A caller has to look at both.
uint32_t WriteCollisionDatabase(t_scene *scene)
{
    const uint32_t count = CountCollisionObjects(scene);
    if (count == 0) {
        return 0;
    }
    char name[512];
    std::vector<uint8_t> bytes;
    if (!GetCollisionDatabaseName(scene, name, sizeof(name)) || !SerialiseOctree(scene, bytes)) {
        _ExecBase.lastfileerror = RERR_WRITE;
        return count;
    }
    const std::string content = platform::HostPath(name);
    const std::string place = platform::PlaceWrittenFile(content, InstallRoot());
    if (place.empty()) {
        ReportUnwritten(name);
        return count;
    }
    const std::string path = platform::SystemPathOf(place);
    T_RFILE *stream = ROpen(path.c_str(), "wp", 0, 0);
    if (stream == nullptr) {
        ReportUnwritten(path.c_str());
        return count;
    }
    WriteStruct(stream, bytes.data(), uint32_t(bytes.size()));
    RClose(stream);
    // Tested after RClose, so an error recorded by the write or by the close is caught alike.
    if (_ExecBase.lastfileerror != RERR_NONE) {
        ReportUnwritten(path.c_str());
        return count;
    }
    // Written in the content folder: an older overlay copy would otherwise be read first.
    if (place == content) {
        const std::string mirror = platform::OverlayPathOf(content, InstallRoot());
        if (!mirror.empty() && platform::IsReadableFile(mirror)) {
            platform::RemoveFile(mirror);
        }
    }
    return count;
}

uint8_t ReadCollisionDatabase(t_scene *scene)
{
    std::string path;
    if (!DatabaseReadPath(scene, &path)) {
        return 0;
    }
    T_RFILE *stream = ROpen(path.c_str(), "rp", 0, 0);
    if (stream == nullptr) {
        return 0;
    }
    const uint8_t read = ReadOctree(stream, scene);
    RClose(stream);
    return read;
}

void UpdateCollisionDatabase(t_scene *scene, float cellsize)
{
    // A grid that cannot be made only costs the cell lists; the octree is handled all the same.
    if (GetSceneBlockGrid(scene, cellsize) != nullptr) {
        BuildSceneCellLists(scene);
    }
    // ReadOctree refuses a scene that still has an octree, so the old one goes first.
    FreeSceneOctree(scene);
    // Reading is tried only for a current file, and a damaged one falls through to the build like
    // a missing one.
    if (!IsCollisionDatabaseCurrent(scene) || !ReadCollisionDatabase(scene)) {
        // If the write fails, the octree just built is kept and only the message is left out.
        if (BuildSceneOctree(scene, 10000, OCTREE_LEAF_LIMIT, 100) && WriteCollisionDatabase(scene) > 0 &&
            _ExecBase.lastfileerror == RERR_NONE) {
            myprintf(1, "Updated %s Collision DataBase", SceneName(scene));
        }
    }
    PrepareSceneCollisionTriangles(scene);
}

// ---- the stream form -------------------------------------------------------------------

uint8_t WriteOctree(T_RFILE *stream, t_scene *scene)
{
    // The bytes are complete before the stream is touched, so a triangle without a reference
    // leaves it unwritten.
    std::vector<uint8_t> bytes;
    if (!SerialiseOctree(scene, bytes)) {
        return 0;
    }
    WriteStruct(stream, bytes.data(), uint32_t(bytes.size()));
    return 1;
}

// Takes everything left in the stream as the octree, so nothing may follow it there.
uint8_t ReadOctree(T_RFILE *stream, t_scene *scene)
{
    const uint32_t size = RFileRemaining(stream);
    if (size < kHeaderBytes || size > kMaxFileBytes || scene->octree != nullptr) {
        return 0;
    }
    uint8_t head[8];
    // Version and flags are read on their own, so a file that does not match is refused before its
    // body is loaded.
    ReadStruct(stream, head, 8);
    if (Le32(head) != CDB_VERSION || Le32(head + 4) != scene->loadflags) {
        return 0;
    }
    std::vector<uint8_t> bytes(size - 8);
    ReadStruct(stream, bytes.data(), uint32_t(bytes.size()));
    if (RFileRemaining(stream) != 0) {
        return 0;
    }
    const cReferenceIndex index(scene);
    T_CDB_READER r = {bytes.data(), uint32_t(bytes.size()), 0, &index, 0, std::vector<uint8_t>(index.Triangles())};
    auto *octree = static_cast<T_OCTREE *>(AllocMemC(sizeof(T_OCTREE)));
    // The order matters: a failed allocation stops the chain before octree is used, and the depth
    // is checked before it becomes the recursion limit.
    bool ok = octree != nullptr && index.Sound() && r.Take(&octree->depth) && octree->depth >= 1 &&
              octree->depth <= CDB_MAX_DEPTH && r.Take(&octree->minimum) && r.Take(&octree->maximum) &&
              r.Take(&octree->leafhalf);
    uint32_t rootkind = 1;
    if (ok) {
        r.depth = octree->depth;
        // The root must be an inner node, marked 0, and the tree must end exactly at the last
        // byte; trailing bytes refuse the file.
        ok = r.Take(&rootkind) && rootkind == 0 && (octree->root = TakeInner(r, 1)) != nullptr && r.at == r.size;
    }
    // A tree that leaves a collision triangle out was written for another state of the scene.
    ok = ok && std::find(r.seen.begin(), r.seen.end(), 0) == r.seen.end();
    if (!ok) {
        myprintf(1, "ReadOctree: The collision database of %s is damaged or out of date", SceneName(scene));
        FreeOctree(octree);
        return 0;
    }
    // The scene takes ownership only now, after every check, so a refused file leaves it without
    // an octree.
    scene->octree = octree;
    return 1;
}

// ---- triangle references ---------------------------------------------------------------

bool FindTriangleReference(t_scene *scene, const T_COLLISION_TRIANGLE *triangle, uint16_t *objectnumber,
                           uint16_t *tableindex, uint16_t *triangleindex)
{
    // Builds and sorts a whole index for this one lookup; code with many triangles to look up does
    // better to keep one index, as SerialiseOctree does.
    return cReferenceIndex(scene).Find(triangle, objectnumber, tableindex, triangleindex);
}

T_COLLISION_TRIANGLE *ResolveTriangleReference(t_scene *scene, uint16_t objectnumber, uint16_t tableindex,
                                               uint16_t triangleindex)
{
    return cReferenceIndex(scene).Resolve(objectnumber, tableindex, triangleindex);
}

uint32_t GetTriangleIndex(const t_vt *table, const T_COLLISION_TRIANGLE *triangle)
{
    // Works on integers, as subtracting pointers into different arrays is undefined and the
    // triangle may belong to another table.
    const uintptr_t base = reinterpret_cast<uintptr_t>(table->facedata);
    const uintptr_t p = reinterpret_cast<uintptr_t>(triangle);
    if (base == 0 || table->faceentrysize == 0 || p < base) {
        return ~0u;
    }
    const size_t offset = size_t(p - base);
    const size_t i = offset / table->faceentrysize;
    // An address between two entries is refused: with entries of 32 bytes an offset of 64 gives 2,
    // while 70 leaves a remainder of 6.
    return offset % table->faceentrysize == 0 && i < table->facecount ? uint32_t(i) : ~0u;
}

T_COLLISION_TRIANGLE *GetTrianglePointer(t_vt *table, uint32_t index)
{
    return table->facedata != nullptr && index < table->facecount ? GetCollisionTriangle(table, index) : nullptr;
}

// The first match in list order wins if objects share a number; null when there is none.
t_object *FindObjectByNumber(t_scene *scene, uint32_t number)
{
    for (t_Node *n = scene->root.resource.children.head; n->succ != nullptr; n = n->succ) {
        if (reinterpret_cast<t_object *>(n)->number == number) {
            return reinterpret_cast<t_object *>(n);
        }
    }
    return nullptr;
}
