// The test service's account store.
#include "online/tests/account_store.h"

#include <algorithm>

namespace onlinetest {

namespace {

constexpr int8_t kDone = 1, kLoggedIn = 2, kLoggedOut = 3;
// Sent as one byte and read back as signed by the client: -57 travels as 0xC7.
constexpr int8_t kAlreadyIn = -57, kBadLogin = -59, kNoSession = -56, kUnknownProfile = -61, kBadRequest = -52;

std::string Status(int8_t status)
{
    return std::string(1, char(status));
}

// A missing field reads as empty, so the comparisons in Answer need no length check of their own.
std::string Field(const ParsedRequest &r, size_t i)
{
    return i < r.fields.size() ? r.fields[i] : std::string();
}

}  // namespace

// Splits at the bars: "UPLOAD_PROFILE|bob|u|t|>a|b" gives the command, the fields bob, u and t,
// and the payload "a|b". Without any bar the whole request is the command.
ParsedRequest ParseRequest(const std::string &request)
{
    ParsedRequest r;
    size_t bar = request.find('|');
    r.command = request.substr(0, bar);
    size_t at = bar == std::string::npos ? request.size() : bar + 1;
    while (at < request.size()) {
        // Only a ">" at the start of a field opens the payload, and from there bars are plain
        // data. Elsewhere in a field it is an ordinary character.
        if (request[at] == '>') {
            r.haspayload = true;
            r.payload = request.substr(at + 1);
            break;
        }
        bar = request.find('|', at);
        if (bar == std::string::npos) {
            r.fields.push_back(request.substr(at));   // an unended field: the service takes it as it is
            break;
        }
        r.fields.push_back(request.substr(at, bar - at));
        at = bar + 1;
    }
    return r;
}

AccountStore::AccountStore(std::string user, std::string token) : user_(std::move(user)), token_(std::move(token))
{
    TlsOptions options;
    options.answer = [this](const std::string &request) { return Answer(request); };
    // Creating the service starts its thread, which may call Answer at once, so this comes last,
    // after the user and token are set.
    service_ = std::make_unique<TlsService>(options);
}

AccountStore::~AccountStore()
{
    service_.reset();   // its thread stops before the store goes
}

// Answer looks here before anything else, so a scripted command changes neither the session nor
// the profiles, though its request is still recorded.
void AccountStore::Script(const std::string &command, int8_t status)
{
    std::lock_guard<std::mutex> hold(lock_);
    scripted_[command] = status;
}

void AccountStore::Unscript(const std::string &command)
{
    std::lock_guard<std::mutex> hold(lock_);
    scripted_.erase(command);
}

// Returns a copy, so a test can walk through it while the service thread records more.
std::vector<std::string> AccountStore::Requests()
{
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

std::vector<std::string> AccountStore::Commands()
{
    std::vector<std::string> words;
    // Requests takes the lock itself; holding it here as well would deadlock, since the mutex is
    // not recursive.
    for (const std::string &request : Requests()) {
        words.push_back(ParseRequest(request).command);
    }
    return words;
}

void AccountStore::ClearRequests()
{
    std::lock_guard<std::mutex> hold(lock_);
    requests_.clear();
}

bool AccountStore::SessionOpen()
{
    std::lock_guard<std::mutex> hold(lock_);
    return session_;
}

// Takes no lock, because Answer already holds it. The pointer is good only until profiles grows or
// shrinks.
StoredProfile *AccountStore::Find(const std::string &name)
{
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const StoredProfile &p) { return p.name == name; });
    return it != profiles.end() ? &*it : nullptr;
}

// Runs on the service's thread and holds the lock throughout. The order of the checks is part of
// the behaviour: scripted replies come first, then the commands that need no session, then the
// credentials, the session and finally the profile.
std::string AccountStore::Answer(const std::string &request)
{
    std::lock_guard<std::mutex> hold(lock_);
    requests_.push_back(request);
    const ParsedRequest r = ParseRequest(request);
    if (const auto it = scripted_.find(r.command); it != scripted_.end()) {
        return Status(it->second);
    }
    const std::string &c = r.command;
    if (c == "GET_ADDRESS") {
        return !addressreply.empty() ? addressreply : "127.0.0.1|" + std::to_string(service_->port) + "|";
    }
    if (c == "CONNECT") {
        // Exactly three fields are wanted, of which the first and third are compared; the second
        // may hold anything.
        if (Field(r, 0) != user_ || Field(r, 2) != token_ || r.fields.size() != 3) {
            return Status(kBadLogin);
        }
        // A second CONNECT is answered with -57, but the session stays open.
        const bool was = session_;
        session_ = true;
        return Status(was ? kAlreadyIn : kLoggedIn);
    }
    if (c == "SCORE_RANKING" || c == "TIME_RANKING") {
        // One field on SCORE_RANKING means the overall rank. These replies are text without a
        // status byte: by default "7|70|" overall and "3|30|" otherwise.
        const bool overall = c == "SCORE_RANKING" && r.fields.size() == 1;
        return std::to_string(overall ? scorerank : levelrank) + "|" + std::to_string(overall ? scorecount : levelcount) + "|";
    }
    if (c == "DOWNLOAD_WRECORDS") {
        if (r.fields.empty()) {
            return Status(kDone) + worldrecords;
        }
        // The first three fields rebuild the key of levelrecords. An unknown key is no error: the
        // reply is then the done status alone.
        const auto it = levelrecords.find(Field(r, 0) + "|" + Field(r, 1) + "|" + Field(r, 2));
        return Status(kDone) + (it != levelrecords.end() ? it->second : std::string());
    }
    // The account's own commands: the user and token close their fields, and a session must be open.
    const size_t n = r.fields.size();
    // The count is tested first, because n - 2 would wrap around for fewer than two fields. Wrong
    // credentials give -59 even when no session is open.
    if (n < 2 || r.fields[n - 2] != user_ || r.fields[n - 1] != token_) {
        return Status(kBadLogin);
    }
    if (!session_) {
        return Status(kNoSession);
    }
    if (c == "DISCONNECT") {
        session_ = false;
        return Status(kLoggedOut);
    }
    if (c == "GET_PROFILES_NAME") {
        std::string names;
        for (const StoredProfile &p : profiles) {
            names += p.name + "|";
        }
        // -1000 stands for "not set". Other values are sent as they are, so a test can make the
        // count disagree with the names that follow, or send a negative one.
        const int32_t count = namescount != -1000 ? namescount : int32_t(profiles.size());
        return std::to_string(count) + "|" + names;
    }
    const std::string name = Field(r, 0);
    StoredProfile *profile = Find(name);
    if (c == "UPLOAD_PROFILE" || c == "UPLOAD_RECORDS") {
        // The three fields are the profile's name, the user and the token; an empty payload passes
        // as long as its ">" is there.
        if (n != 3 || !r.haspayload) {
            return Status(kBadRequest);
        }
        // An upload creates a missing profile with its other blob empty. push_back may move the
        // elements, so the pointer is taken anew from the vector.
        if (profile == nullptr) {
            profiles.push_back({name, {}, {}});
            profile = &profiles.back();
        }
        (c == "UPLOAD_PROFILE" ? profile->record : profile->records) = r.payload;
        return Status(kDone);
    }
    if (profile == nullptr) {
        return Status(kUnknownProfile);
    }
    if (c == "DOWNLOAD_PROFILE") {
        return Status(kDone) + profile->record;
    }
    if (c == "DOWNLOAD_RECORDS") {
        return Status(kDone) + profile->records;
    }
    if (c == "DELETE_PROFILE") {
        // The pointer's distance from the start of the vector gives the position to erase; profile
        // must not be used after this.
        profiles.erase(profiles.begin() + (profile - profiles.data()));
        return Status(kDone);
    }
    // The four fields are the old name, the new name, the user and the token. With another count
    // the command falls through to the bad request below.
    if (c == "RENAME_PROFILE" && n == 4) {
        profile->name = Field(r, 1);
        return Status(kDone);
    }
    return Status(kBadRequest);
}

}  // namespace onlinetest
