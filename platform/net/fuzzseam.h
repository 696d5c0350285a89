// What the transport's fuzz target needs beside the test seam: a session's query port that
// answers the first query it hears with the bytes it is given. When they decode as an
// answer, the asker's token is written into them first: a guessed token never matches, and
// the asker would drop every answer before it reads its fields.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/net/net.h"

namespace platform::net {

struct QueryAnswerer;

// Listens on 127.0.0.1 (a free port); *session is the session port whose query port it is.
QueryAnswerer *ListenQueries(Address *session);
// Waits up to ms for one query and answers its sender; false when none came.
bool AnswerQuery(QueryAnswerer *answerer, const std::vector<uint8_t> &bytes, uint32_t ms);
void CloseQueries(QueryAnswerer *answerer);

}  // namespace platform::net
