// The two-pass chunk writer: the measuring pass builds the chunk tree, the writing pass
// walks it in the same order and takes every header's size from it.
#include "vision/chunkwriter.h"

#include "exec/byteorder.h"
#include "exec/log.h"
#include "exec/memory.h"

namespace {

// Writes nested chunks whose headers carry their final sizes. In the measuring pass BeginChunk
// hangs a record under the current one and EndChunk works out its size from stream positions; in
// the writing pass the same calls follow each record's cursor through the finished tree and check
// what was written against it. The tree and the current record outlive the stream, so a file's
// writing pass has to come straight after its own measuring pass.
constexpr uint16_t kChunkListType = 256;

T_CHUNK root;                 // its children are the file's top-level chunks
// The record of the innermost open chunk, or root when none is open. Root alone has a null parent,
// which is how EndChunk knows an end without a begin.
T_CHUNK *current = &root;
bool rootready = false;
uint32_t unrecorded = 0;      // chunks begun in a measuring pass that got no record

bool Measuring(const T_RFILE *file)
{
    return (file->flags & RFF_SIZEONLY) != 0;
}

void WriteHeader(T_RFILE *file, uint16_t id, uint32_t size)
{
    // Packed by hand because a struct of u16 and u32 would normally be padded to 8 bytes.
    // Identifier 0x1234 with size 10 gives 34 12 0A 00 00 00.
    uint8_t header[CHUNK_HEADER_SIZE];
    PutLe16(header, id);
    PutLe32(header + 2, size);
    WriteStruct(file, header, sizeof(header));
}

// A measuring pass that was never followed by its writing pass leaves a tree: it goes
// before a new one is made.
void ResetRoot()
{
    if (rootready) {
        EmptyList(&root.children, 0);
    }
    InitList(&root.children, "Chunk", FreeChunkNode, kChunkListType);
    // In an empty list the head is the end marker, whose succ is null; BeginChunk tests for that
    // before it takes the cursor as a record.
    root.cursor = root.children.head;
    rootready = true;
    unrecorded = 0;
}

uint8_t SizeError(T_RFILE *file, int line, const char *format)
{
    AssertMessage("Chunk", line, "FALSE", format);
    myprintf(0, format, file->name != nullptr ? file->name : "");
    if (current->parent != nullptr) {
        current = current->parent;
    }
    return 0;
}

}  // namespace

// ---- files ---------------------------------------------------------------------------------

T_RFILE *OpenChunkFile(const char *name, const char *mode, uint32_t size)
{
    T_RFILE *file = ROpen(name, mode, 0, size);
    if (file == nullptr) {
        myprintf(0, "OpenChunkFile: Could not open %s", name != nullptr ? name : "");
        return nullptr;
    }
    // A writing pass keeps the tree measured before it. An empty one is made for it only when none
    // was ever set up, so that the list can be walked.
    if (Measuring(file) || !rootready) {
        ResetRoot();
    }
    current = &root;
    root.cursor = root.children.head;
    return file;
}

void CloseChunkFile(T_RFILE *file)
{
    if (file == nullptr) {
        return;
    }
    // Read before RClose, since the stream is not to be touched after it.
    const bool measuring = Measuring(file);
    RClose(file);
    if (!measuring && rootready) {
        EmptyList(&root.children, 0);
        // The records the cursor could point at have just been freed.
        root.cursor = root.children.head;
    }
    current = &root;
}

uint32_t GetFirstChunkSize()
{
    // Closing a writing pass empties the tree, so the size has to be asked for between the two
    // passes.
    if (!rootready || IsListEmpty(&root.children)) {
        return 0;
    }
    return reinterpret_cast<const T_CHUNK *>(root.children.head)->size;
}

// ---- chunks -------------------------------------------------------------------------------

uint32_t BeginChunk(T_RFILE *file, uint16_t id)
{
    // Taken before the header goes out, so the size counts it: start 100, header up to 106, 20
    // bytes of data, end at 126, size 26.
    const uint32_t start = RFilePosition(file);
    if (Measuring(file)) {
        // Once a record could not be made, the chunks nested in it are only counted. EndChunk
        // takes the count down again, so each end still meets its own begin and the current record
        // stays put.
        if (unrecorded == 0) {
            if (T_CHUNK *chunk = NewChunkNode(current, start)) {
                current = chunk;
            } else {
                unrecorded++;
            }
        } else {
            unrecorded++;
        }
        WriteHeader(file, id, 0);
    } else {
        // More chunks than were measured: the current one stays and lends its size.
        if (current->cursor != nullptr && current->cursor->succ != nullptr) {
            current = reinterpret_cast<T_CHUNK *>(current->cursor);
        }
        WriteHeader(file, id, current->size);
    }
    return RFilePosition(file);
}

uint8_t EndChunk(T_RFILE *file)
{
    const uint32_t position = RFilePosition(file);
    if (Measuring(file)) {
        if (unrecorded != 0) {
            unrecorded--;
            return 1;
        }
        if (current->parent == nullptr) {
            return 0;
        }
        current->size = position - current->start;
        current = current->parent;
        // The cursor was set while the list was still empty; without this the writing pass would
        // find no children here.
        current->cursor = current->children.head;
        return 1;
    }
    if (current->parent == nullptr) {
        return 0;
    }
    const uint32_t written = position - current->start;
    if (written < current->size) {
        return SizeError(file, 103, "Chunck size not reached : %s");
    }
    if (written > current->size) {
        return SizeError(file, 107, "Chunck size superseded : %s");
    }
    T_CHUNK *done = current;
    current = current->parent;
    // The next BeginChunk at this level takes the following sibling; after the last one the cursor
    // rests on the end marker.
    current->cursor = done->node.succ;
    return 1;
}

void WriteEmptyChunk(T_RFILE *file, uint16_t id)
{
    // The tree is left alone in both passes, so the cursors stay in step; the six bytes still
    // count in the enclosing chunk through the stream position.
    WriteHeader(file, id, CHUNK_HEADER_SIZE);
}

T_CHUNK *NewChunkNode(T_CHUNK *parent, uint32_t position)
{
    T_CHUNK *chunk = static_cast<T_CHUNK *>(AllocMemC(sizeof(T_CHUNK)));
    if (chunk == nullptr) {
        myprintf(0, "NewChunkNode: No memory for a chunk record");
        return nullptr;
    }
    InitList(&chunk->children, "Chunk", FreeChunkNode, kChunkListType);
    AddTail(&parent->children, &chunk->node);
    chunk->parent = parent;
    chunk->cursor = chunk->children.head;
    chunk->start = position;
    return chunk;
}

void FreeChunkNode(t_Node *node)
{
    T_CHUNK *chunk = reinterpret_cast<T_CHUNK *>(node);
    // The child list frees its nodes through this same function, so a whole subtree goes, deepest
    // records first. The record then leaves its parent's list before its memory is released.
    EmptyList(&chunk->children, 0);
    SubNode(node);
    FreeMem(chunk, sizeof(T_CHUNK));
}
