// Loopback services of the online tests, each on 127.0.0.1 at an ephemeral port on a thread
// of its own, bounded in time: an HTTP/1.0 server that sends one canned response, and a TLS
// service that requires a client certificate, answers from a script, counts resumed
// sessions and records the request bytes. The certificates are made once per build tree,
// outside its installation root.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace onlinetest {

namespace fs = std::filesystem;

// The test certificates (see data/make_service_certs.sh); made by the first test that asks.
struct Certificates {
    fs::path folder;
    fs::path auth;              // the client's certificate folder
    std::string token;          // pass phrase of users/racer.p12
    std::string defaultphrase;  // pass phrase of auth/Default.p12
};
const Certificates &TestCertificates();
std::string SysFolder(const fs::path &folder);   // the system's form, with a trailing backslash

// Requests and what the service saw, for the tests to check.
struct Record {
    std::mutex lock;
    std::vector<std::string> requests;
    std::atomic<uint32_t> replied{0};      // reply bytes written, of the last connection
    std::atomic<uint32_t> connections{0};
    std::atomic<uint32_t> handshakes{0};   // completed
    std::atomic<uint32_t> resumed{0};
};

// The accept loop that both services share; a service serves one connection at a time.
class LoopbackService {
public:
    virtual ~LoopbackService() = default;
    uint16_t port = 0;
    Record record;

protected:
    void Start();                   // from the derived constructor, once it is whole
    void Stop();                    // from the derived destructor
    virtual void Serve(int socket) = 0;
    std::atomic<bool> stop_{false};

private:
    int listener_ = -1;
    std::thread thread_;
};

class HttpService : public LoopbackService {
public:
    // Sends response in pieces of at most chunk bytes after reading the request's headers.
    explicit HttpService(std::string response, size_t chunk = 16384);
    ~HttpService() override;
    std::string Host() const;        // "127.0.0.1:port"

private:
    void Serve(int socket) override;
    std::string response_;
    size_t chunk_;
};

enum class TlsMode {
    Answer,        // reads the request to its close_notify, answers, closes cleanly
    NoCloseNotify, // answers, then drops the connection without close_notify
    Silent,        // takes the connection and says nothing
};

struct TlsOptions {
    std::string identity = "service";  // stem of the service's certificate and key
    int maxversion = 0;                // 0: the library's newest
    bool tls10only = false;            // TLS 1.0 at security level 0
    TlsMode mode = TlsMode::Answer;
    uint32_t pace = 0;                 // ms between the reply's bytes, each in a record of its own; 0 all at once
    std::function<std::string(const std::string &request)> answer = [](const std::string &) {
        return std::string("\x01", 1);
    };
};

class TlsService : public LoopbackService {
public:
    explicit TlsService(TlsOptions options);
    ~TlsService() override;

private:
    void Serve(int socket) override;
    TlsOptions options_;
    void *context_;
};

// Drives the hand clock on, 50 ms a real ms, while a failing fetch waits out its time-out.
class ClockPusher {
public:
    ClockPusher()
    {
        platform::SetManualClock(true, 1000000000);
        thread_ = std::thread([this] {
            while (!stop_) {
                platform::AdvanceManualClock(50000000);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ClockPusher()
    {
        stop_ = true;
        thread_.join();
        platform::SetManualClock(false);
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace onlinetest
