// The account's password token at rest: sealed with AES-256-GCM under a random 32-byte key
// kept in "Online.key" of the user's own folder (the parent of the account folder), the user
// name bound in as associated data. Both files are 0600, replaced whole through a temporary
// file and never opened through a symbolic link. This keeps the token from other users and
// from a copy of the token file alone, not from the same user.
#pragma once
#include <cstdint>

constexpr const char *ONLINE_KEY_FILE = "Online.key";

// The key file beside the account folder ("...\Users\<user>\Auth\" → "...\Users\<user>\Online.key").
bool Game_OnlineKeyPath(const char *tokenpath, char *out, uint32_t size);
// False, nothing written, for a token of no byte or of more than 63, or when a file is a
// link or cannot be written. A missing or damaged key file gets a new key.
bool Game_SealOnlineToken(const char *tokenpath, const char *user, const char *token);
// The token's length (1 to 63; out, of at least 64 bytes, holds it ended by a zero), or 0
// with out cleared when either file is missing, a link, damaged or sealed for another user.
uint32_t Game_UnsealOnlineToken(const char *tokenpath, const char *user, char *out, uint32_t size);
