// The online service of the tests: one account in memory behind the loopback TLS service,
// answering every command of the protocol (the directory's GET_ADDRESS too, pointing back at
// itself), with result codes a test can script per command and the requests it saw.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "online/tests/loopback_service.h"

namespace onlinetest {

struct StoredProfile {
    std::string name;
    std::string record;        // the packed profile as uploaded
    std::string records;       // the records blob as uploaded
};

class AccountStore {
public:
    AccountStore(std::string user, std::string token);
    ~AccountStore();
    uint16_t Port() const { return service_->port; }

    // What the account holds; change it only while no command runs.
    std::vector<StoredProfile> profiles;
    std::string worldrecords;                       // DOWNLOAD_WRECORDS with no field
    std::map<std::string, std::string> levelrecords;   // by "level|mode|class"
    int32_t scorerank = 7, scorecount = 70;         // SCORE_RANKING overall
    int32_t levelrank = 3, levelcount = 30;         // per level and TIME_RANKING
    int32_t namescount = -1000;                     // GET_PROFILES_NAME's count when set; else the true one
    std::string addressreply;                       // GET_ADDRESS's whole reply when set

    // A command answered with this status byte alone, whatever it asks.
    void Script(const std::string &command, int8_t status);
    void Unscript(const std::string &command);

    // The requests in order, whole, and their command words.
    std::vector<std::string> Requests();
    std::vector<std::string> Commands();
    void ClearRequests();
    bool SessionOpen();

    // The reply to one request; the service's answer function.
    std::string Answer(const std::string &request);

private:
    std::string user_, token_;
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::map<std::string, int8_t> scripted_;
    bool session_ = false;
    std::unique_ptr<TlsService> service_;
    StoredProfile *Find(const std::string &name);
};

// A request split as the service reads it: the command word, the fields, the payload after
// ">" (uploads only) and whether it had one.
struct ParsedRequest {
    std::string command;
    std::vector<std::string> fields;
    std::string payload;
    bool haspayload = false;
};
ParsedRequest ParseRequest(const std::string &request);

}  // namespace onlinetest
