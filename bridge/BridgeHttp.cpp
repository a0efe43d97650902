/*
 * Serves GET requests over HTTP from one event loop. Run polls the listener, an eventfd and the
 * connections; a whole request head is parsed, looked up in the route table and answered on the
 * loop, by a worker thread, or later by a deferred reply. Replies of the last two kinds enter a
 * locked mailbox and wake the loop, so connections are touched by the loop thread alone and need
 * no lock. Routes are read without a lock too, so they must be registered before Run, and Listen
 * must have succeeded or Run returns at once.
 */
#include "bridge/BridgeHttp.h"
#include "bridge/HttpHead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace qorbridge {

using Clock = std::chrono::steady_clock;

namespace {

// Codes outside the list still get a phrase: below 400 it is OK, from 400 up it is Error.
const char* reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return status < 400 ? "OK" : "Error";
    }
}

// Puts a backslash before quotes and backslashes and drops control bytes below 0x20. The cast to
// uint8_t matters where char is signed: without it the bytes of UTF-8 text would be negative and
// be dropped as well.
std::string jsonEscape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (uint8_t(c) >= 0x20)
            out += c;
    }
    return out;
}

THttpAnswer refusal(int status, const char* why) {
    return JsonAnswer(status, "{\"error\":\"" + jsonEscape(why) + "\"}");
}

// Gives -1 for a character that is no hex digit, which decode uses to tell a real escape from a
// stray percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            // Takes both digits only if they exist and are hex: "%41" becomes 4 * 16 + 1 = 65, the
            // letter A, while "%4" or "%zz" stays as written.
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

// The body is held by a shared pointer, so it can pass through the mailbox to the connection
// without its text being copied.
THttpAnswer JsonAnswer(int status, std::string body) {
    THttpAnswer a;
    a.Status = status;
    a.Body = std::make_shared<const std::string>(std::move(body));
    return a;
}

// Reads the head at the start of the input and leaves the input itself untouched. Until the blank
// line has arrived it returns the fresh result, which tryRequest takes as a call for more bytes;
// otherwise it yields a request with the number of bytes used, or a refusal that closes the
// connection.
THeadParse ParseRequestHead(const std::string& in, const THttpLimits& limits) {
    THeadParse out;
    const auto refused = [&](int status, const char* why) {
        out.Kind = THeadParse::TKind::kRefused;
        out.Status = status;
        out.Why = why;
        out.CloseAfter = true;
        return out;
    };
    const size_t lineEnd = in.find("\r\n");
    // The limit covers the whole request line, method and version included, and applies even
    // before the line has ended, so an endless line is refused as soon as it passes MaxUri.
    if ((lineEnd == std::string::npos && in.size() > limits.MaxUri) ||
        (lineEnd != std::string::npos && lineEnd > limits.MaxUri))
        return refused(414, "URL too long");
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos ? in.size() > limits.MaxHead : end > limits.MaxHead)
        return refused(431, "headers too large");
    if (end == std::string::npos)
        return out;
    // Keeps the line break of the last header but not the blank line, so every header line in head
    // ends the same way.
    const std::string head = in.substr(0, end + 2);
    const std::string line = head.substr(0, head.find("\r\n"));
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos)
        return refused(400, "bad request");
    const std::string method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = line.substr(sp2 + 1);
    const std::string connection = LowerAscii(HeaderValue(head, "connection"));
    const std::string length = HeaderValue(head, "content-length");
    // Bodies are never read. A request that announces one is refused and its connection closed,
    // because the body's bytes would otherwise be taken for the next request head.
    if ((!length.empty() && length != "0") || !HeaderValue(head, "transfer-encoding").empty())
        return method == "GET" ? refused(413, "request too large") : refused(405, "method not allowed");
    if (method != "GET")
        return refused(405, "method not allowed");
    out.Kind = THeadParse::TKind::kRequest;
    // The 4 bytes of the blank line's end mark are used up too; whatever follows belongs to the
    // next request and stays in the input.
    out.Used = end + 4;
    // HTTP/1.0 closes unless the client asks to keep the connection; other versions keep it unless
    // the client asks to close.
    out.CloseAfter = version == "HTTP/1.0" ? connection != "keep-alive" : connection == "close";
    const size_t q = target.find('?');
    out.Request.Path = decode(target.substr(0, q));
    if (q != std::string::npos) {
        const std::string query = target.substr(q + 1);
        size_t at = 0;
        // The query is cut at & and = before decoding, so an encoded %26 inside a value does not
        // split it. "a=1&b" gives a with "1" and b with an empty value; empty pairs, as after a
        // trailing &, are skipped. At the last pair amp is the query's size, so at ends one past
        // it and the loop stops.
        while (at <= query.size()) {
            size_t amp = query.find('&', at);
            if (amp == std::string::npos)
                amp = query.size();
            const std::string pair = query.substr(at, amp - at);
            if (!pair.empty()) {
                const size_t eq = pair.find('=');
                out.Request.Params.emplace(decode(pair.substr(0, eq)), eq == std::string::npos
                                                                           ? std::string()
                                                                           : decode(pair.substr(eq + 1)));
            }
            at = amp + 1;
        }
    }
    return out;
}

// Answers completed off the event loop come back through the mailbox, which outlives the server for
// replies still held elsewhere.
struct TMailbox {
    std::mutex Lock;
    std::deque<std::pair<uint64_t, THttpAnswer>> Done;
    bool Open = true;
    int Wake = -1; // eventfd
    // May be called from any thread. The write to the eventfd happens under the lock because the
    // destructor clears Open under the same lock before it closes the descriptor; a late reply can
    // thus never write to a closed or reused one.
    void Post(uint64_t id, THttpAnswer a) {
        std::lock_guard<std::mutex> lock(Lock);
        if (!Open)
            return;
        Done.emplace_back(id, std::move(a));
        const uint64_t one = 1;
        (void)!write(Wake, &one, sizeof one);
    }
};

// The state decides what the loop does with a connection: Reading waits for input, Busy waits for
// a handler's reply, Writing waits for room in the socket. Only a Busy connection accepts an
// answer from the mailbox.
struct THttpServer::TImpl {
    // Draining: a refused connection's answer is out; what the client still sends is read and dropped
    // for a moment before the close, so that the close does not destroy the answer on its way.
    enum class TState { Reading, Busy, Writing, Draining };
    struct TConnection {
        int Fd = -1;
        uint64_t Id = 0;
        TState State = TState::Reading;
        std::string In;
        std::string OutHead;
        std::shared_ptr<const std::string> OutBody;
        // Counts through the head and the body as one run of bytes.
        size_t Sent = 0;
        bool CloseAfter = false;
        bool Refused = false;
        size_t Drained = 0;
        Clock::time_point Activity;  // last byte in or out
        Clock::time_point HeadStart; // first byte of the request being read
    };
    struct TRoute {
        int Kind = 0; // 0 inline, 1 worker, 2 deferred
        THandler Handler;
        TDeferred Deferred;
    };

    THttpLimits Limits;
    std::map<std::string, TRoute> Routes;
    int Listener = -1;
    int BoundPort = 0;
    std::shared_ptr<TMailbox> Mail = std::make_shared<TMailbox>();
    std::atomic<bool> Quit{false};
    std::atomic<bool> IsRunning{false};
    // Equals the size of Conns, kept apart as an atomic so that Connections() can be asked from
    // other threads while the map belongs to the loop.
    std::atomic<int> Open{0};
    std::unordered_map<uint64_t, TConnection> Conns;
    // Ids start at 1 and are not reused as descriptors are, so a late reply cannot reach a newer
    // connection; 0 is free to mean none in evictIdle.
    uint64_t NextId = 1;

    // Worker pool for handlers that may block.
    std::mutex JobLock;
    std::condition_variable JobCv;
    std::deque<std::function<void()>> Jobs;
    std::vector<std::thread> Workers;
    bool WorkersQuit = false;

    explicit TImpl(THttpLimits l) : Limits(l) {
        Mail->Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // At least one worker is started even if the limit is 0 or negative, since worker routes
        // would otherwise never be answered.
        for (int i = 0; i < std::max(1, Limits.Workers); ++i)
            Workers.emplace_back([this] { workLoop(); });
    }

    // The order matters: workers are joined while the mailbox is still open, then the mailbox is
    // shut, and only then is its eventfd closed. Run must have returned before this point, as the
    // connections are closed here without a lock.
    ~TImpl() {
        {
            std::lock_guard<std::mutex> lock(JobLock);
            WorkersQuit = true;
        }
        JobCv.notify_all();
        for (auto& t : Workers)
            t.join();
        {
            std::lock_guard<std::mutex> lock(Mail->Lock);
            Mail->Open = false;
        }
        for (auto& [id, c] : Conns)
            close(c.Fd);
        if (Listener >= 0)
            close(Listener);
        close(Mail->Wake);
    }

    void workLoop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(JobLock);
                JobCv.wait(lock, [this] { return WorkersQuit || !Jobs.empty(); });
                // Quitting wins over waiting jobs: what is still queued at shutdown is dropped,
                // and only jobs already started are finished.
                if (WorkersQuit)
                    return;
                job = std::move(Jobs.front());
                Jobs.pop_front();
            }
            // Runs after the lock is released, so that other workers can take jobs and the loop
            // can add them meanwhile.
            job();
        }
    }

    // The reply holds the connection's id and a weak pointer, not the connection, so it may be
    // kept and called after either the connection or the server is gone; it then has no effect.
    // Since the id names the connection and not the request, a handler must reply once per
    // request.
    TReply replyFor(uint64_t id) {
        return [mail = std::weak_ptr<TMailbox>(Mail), id](THttpAnswer a) {
            if (auto m = mail.lock())
                m->Post(id, std::move(a));
        };
    }

    // Destroys the TConnection, so no reference to it may be used after this call. An unknown id
    // is ignored.
    void closeConn(uint64_t id) {
        auto it = Conns.find(id);
        if (it == Conns.end())
            return;
        close(it->second.Fd);
        Conns.erase(it);
        --Open;
    }

    // Only prepares the bytes and moves the connection to Writing; writeTo does the sending.
    // CloseAfter must be settled beforehand, as the Connection header is taken from it. A missing
    // body becomes an empty one with length 0.
    void startAnswer(TConnection& c, THttpAnswer a) {
        if (!a.Body)
            a.Body = std::make_shared<const std::string>();
        std::string head = "HTTP/1.1 " + std::to_string(a.Status) + " " + reasonOf(a.Status) +
                           "\r\nContent-Type: " + a.ContentType +
                           "\r\nContent-Length: " + std::to_string(a.Body->size()) +
                           (c.CloseAfter ? "\r\nConnection: close" : "\r\nConnection: keep-alive");
        for (const auto& [k, v] : a.Headers)
            head += "\r\n" + k + ": " + v;
        head += "\r\n\r\n";
        c.OutHead = std::move(head);
        c.OutBody = std::move(a.Body);
        c.Sent = 0;
        c.State = TState::Writing;
        c.Activity = Clock::now();
    }

    // Drops the input as well, so nothing behind a refused head is read as a request. Refused
    // sends the connection through Draining before it closes.
    void refuse(TConnection& c, int status, const char* why) {
        c.CloseAfter = true;
        c.Refused = true;
        c.In.clear();
        startAnswer(c, refusal(status, why));
    }

    // Takes the next whole request head from the connection's input, if there is one.
    void tryRequest(TConnection& c) {
        if (c.State != TState::Reading || c.In.empty())
            return;
        THeadParse head = ParseRequestHead(c.In, Limits);
        if (head.Kind == THeadParse::TKind::kMore)
            return;
        if (head.Kind == THeadParse::TKind::kRefused)
            return refuse(c, head.Status, head.Why);
        // Removes this request only; a following one already received waits until this answer has
        // been written, which keeps the answers in order.
        c.In.erase(0, head.Used);
        c.HeadStart = Clock::now();
        c.CloseAfter = head.CloseAfter;
        THttpRequest& req = head.Request;
        const auto route = Routes.find(req.Path);
        if (route == Routes.end())
            return startAnswer(c, refusal(404, "unknown path"));
        // Set before a handler can run, because takeMail drops an answer for a connection that is
        // not Busy.
        c.State = TState::Busy;
        const TRoute& r = route->second;
        // An inline handler runs on the event loop itself, so all other connections wait until it
        // returns.
        if (r.Kind == 0)
            return startAnswer(c, guarded(r.Handler, req));
        TReply reply = replyFor(c.Id);
        if (r.Kind == 2) {
            try {
                r.Deferred(req, reply);
            } catch (const std::exception& e) {
                reply(refusal(400, e.what()));
            }
            return;
        }
        {
            std::lock_guard<std::mutex> lock(JobLock);
            // The job owns copies of the handler and the request, as the connection may be closed
            // before a worker gets to it.
            Jobs.emplace_back([h = r.Handler, req = std::move(req), reply] { reply(guarded(h, req)); });
        }
        JobCv.notify_one();
    }

    // Turns an exception into a 400 answer, so that it ends neither the event loop nor a worker
    // thread. It touches no server state and can run on both.
    static THttpAnswer guarded(const THandler& h, const THttpRequest& req) {
        try {
            return h(req);
        } catch (const std::exception& e) {
            return refusal(400, e.what());
        } catch (...) {
            return refusal(400, "request could not be handled");
        }
    }

    // Reads until the socket has no more to give, then tries for a request. HeadStart is set only
    // when the input was empty, so it marks the first byte of the head and not the latest one.
    void readFrom(TConnection& c) {
        char buf[8192];
        for (;;) {
            const ssize_t n = recv(c.Fd, buf, sizeof buf, 0);
            if (n > 0) {
                if (c.In.empty())
                    c.HeadStart = Clock::now();
                c.In.append(buf, size_t(n));
                c.Activity = Clock::now();
                if (c.In.size() > Limits.MaxHead + Limits.MaxUri)
                    break; // enough to tell: the head is refused
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                c.CloseAfter = true;
                c.State = TState::Writing; // nothing to write: closed below
                c.OutHead.clear();
                c.OutBody.reset();
                c.Sent = 0;
                return;
            }
            break;
        }
        tryRequest(c);
    }

    // Writes what the socket takes; true when the connection is to be closed.
    bool writeTo(TConnection& c) {
        const size_t total = c.OutHead.size() + (c.OutBody ? c.OutBody->size() : 0);
        while (c.Sent < total) {
            const char* from = nullptr;
            size_t n = 0;
            if (c.Sent < c.OutHead.size()) {
                from = c.OutHead.data() + c.Sent;
                // With a head of 120 bytes, a body of 1000 and 500 sent, the next piece starts at
                // body offset 380 and has 620 bytes.
                n = c.OutHead.size() - c.Sent;
            } else {
                from = c.OutBody->data() + (c.Sent - c.OutHead.size());
                n = total - c.Sent;
            }
            // MSG_NOSIGNAL turns a write to a connection the client has closed into an error
            // return; without it SIGPIPE would by default end the process.
            const ssize_t w = send(c.Fd, from, n, MSG_NOSIGNAL);
            if (w > 0) {
                c.Sent += size_t(w);
                c.Activity = Clock::now();
                continue;
            }
            if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return false;
            return true;
        }
        if (c.CloseAfter && c.Refused && c.State == TState::Writing) {
            // Closes the sending side only: the client sees the end of the answer while its
            // remaining bytes can still be received and dropped.
            shutdown(c.Fd, SHUT_WR);
            c.State = TState::Draining;
            c.Activity = Clock::now();
            return false;
        }
        if (c.CloseAfter)
            return true;
        c.State = TState::Reading;
        c.OutHead.clear();
        c.OutBody.reset();
        c.Sent = 0;
        if (!c.In.empty())
            c.HeadStart = Clock::now();
        tryRequest(c); // a request that came meanwhile
        return false;
    }

    // Reads and drops; true when the connection is to be closed (the client is done, or enough).
    bool drain(TConnection& c) {
        char buf[8192];
        for (;;) {
            const ssize_t n = recv(c.Fd, buf, sizeof buf, 0);
            if (n > 0) {
                // Activity is left alone here, so sweep ends the draining about a second after the
                // shutdown even if the client keeps sending; more than 1 MiB ends it sooner.
                c.Drained += size_t(n);
                if (c.Drained > (size_t(1) << 20))
                    return true;
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }

    void acceptAll() {
        for (;;) {
            const int fd = accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // Eviction is tried only when the limit is reached, and it lowers Open by one, which
            // makes room for the new connection.
            if (Open >= Limits.MaxConnections && !evictIdle()) {
                close(fd); // every connection is at work: this one is turned away
                continue;
            }
            const int one = 1;
            // Head and body go out in separate sends; without this option a small body could be
            // held back until the head is acknowledged.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            TConnection c;
            c.Fd = fd;
            c.Id = NextId++;
            c.Activity = c.HeadStart = Clock::now();
            Conns.emplace(c.Id, std::move(c));
            ++Open;
        }
    }

    // Closes the connection idle longest; false when none is idle.
    bool evictIdle() {
        uint64_t oldest = 0;
        Clock::time_point when = Clock::time_point::max();
        for (const auto& [id, c] : Conns)
            if (c.State == TState::Reading && c.Activity < when) {
                when = c.Activity;
                oldest = id;
            }
        // The id is closed after the loop has ended, because closeConn erases from the map being
        // walked.
        if (!oldest)
            return false;
        closeConn(oldest);
        return true;
    }

    // Reading the eventfd sets its counter to 0, and several posts may have raised it together, so
    // the whole queue is taken at once. Swapping it out keeps the lock short while the answers are
    // written.
    void takeMail() {
        uint64_t count = 0;
        (void)!read(Mail->Wake, &count, sizeof count);
        std::deque<std::pair<uint64_t, THttpAnswer>> done;
        {
            std::lock_guard<std::mutex> lock(Mail->Lock);
            done.swap(Mail->Done);
        }
        for (auto& [id, answer] : done) {
            auto it = Conns.find(id);
            // The client may have gone while the handler worked; its answer is then dropped.
            if (it == Conns.end() || it->second.State != TState::Busy)
                continue;
            startAnswer(it->second, std::move(answer));
            if (writeTo(it->second))
                closeConn(id);
        }
    }

    // Busy connections have no limit here, so a slow handler is not cut off. A head is timed from
    // its first byte, while writing is timed from the last byte the socket took, so a slow but
    // steady download goes on.
    void sweep() {
        const auto now = Clock::now();
        std::vector<uint64_t> gone;
        for (auto& [id, c] : Conns) {
            const auto since = [&](Clock::time_point t) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(now - t).count();
            };
            if (c.State == TState::Reading && !c.In.empty() && since(c.HeadStart) > Limits.HeadTimeoutMs)
                gone.push_back(id); // a head that trickles in is given up
            else if (c.State == TState::Reading && c.In.empty() && since(c.Activity) > Limits.IdleTimeoutMs)
                gone.push_back(id);
            else if (c.State == TState::Writing && since(c.Activity) > Limits.WriteTimeoutMs)
                gone.push_back(id);
            else if (c.State == TState::Draining && since(c.Activity) > 1000)
                gone.push_back(id);
        }
        // Closed in a second pass, since erasing during the walk would invalidate its iterator.
        for (const uint64_t id : gone)
            closeConn(id);
    }

    void run() {
        IsRunning = true;
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;
        auto lastSweep = Clock::now();
        while (!Quit) {
            fds.clear();
            ids.clear();
            fds.push_back({Listener, POLLIN, 0});
            fds.push_back({Mail->Wake, POLLIN, 0});
            // The poll list is rebuilt each turn: entry 0 is the listener, 1 the eventfd, and
            // entry i from 2 on belongs to ids[i - 2]. A Busy connection asks for no events, but
            // poll reports a hang-up or an error regardless.
            for (const auto& [id, c] : Conns) {
                short events = 0;
                if (c.State == TState::Reading || c.State == TState::Draining)
                    events = POLLIN;
                else if (c.State == TState::Writing)
                    events = POLLOUT;
                fds.push_back({c.Fd, events, 0});
                ids.push_back(id);
            }
            // The 100 ms limit lets sweep run when nothing happens; answers and Stop do not wait
            // for it, as they write to the eventfd.
            const int n = poll(fds.data(), nfds_t(fds.size()), 100);
            if (Quit)
                break;
            if (n > 0) {
                for (size_t i = 2; i < fds.size(); ++i) {
                    if (!fds[i].revents)
                        continue;
                    auto it = Conns.find(ids[i - 2]);
                    if (it == Conns.end())
                        continue;
                    TConnection& c = it->second;
                    bool drop = false;
                    if (c.State == TState::Reading && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                        readFrom(c);
                        // An inline answer or a refusal is sent at once, without another poll.
                        // After an end of input there is nothing to send and CloseAfter is set, so
                        // writeTo asks for the close.
                        if (c.State == TState::Writing)
                            drop = writeTo(c);
                    } else if (c.State == TState::Writing) {
                        drop = writeTo(c);
                    } else if (c.State == TState::Draining) {
                        drop = drain(c);
                    } else if (fds[i].revents & (POLLHUP | POLLERR)) {
                        drop = true; // gone while its request was in hand
                    }
                    if (drop)
                        closeConn(ids[i - 2]);
                }
                if (fds[1].revents)
                    takeMail();
                if (fds[0].revents & POLLIN)
                    acceptAll();
            }
            // Walks all connections at most once every 50 ms, however often events wake the loop.
            if (Clock::now() - lastSweep > std::chrono::milliseconds(50)) {
                sweep();
                lastSweep = Clock::now();
            }
        }
        IsRunning = false;
    }
};

THttpServer::THttpServer(THttpLimits limits) : FImpl(std::make_unique<TImpl>(limits)) {}

THttpServer::~THttpServer() {
    Stop();
}

// Registering a path again replaces its earlier route, whatever its kind was.
void THttpServer::OnInline(const std::string& path, THandler handler) {
    FImpl->Routes[path] = TImpl::TRoute{0, std::move(handler), {}};
}

void THttpServer::OnWorker(const std::string& path, THandler handler) {
    FImpl->Routes[path] = TImpl::TRoute{1, std::move(handler), {}};
}

void THttpServer::OnDeferred(const std::string& path, TDeferred handler) {
    FImpl->Routes[path] = TImpl::TRoute{2, {}, std::move(handler)};
}

// Tries only the first address the host resolves to. On failure it sets error and leaves the
// server without a listener.
bool THttpServer::Listen(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot resolve " + host;
        return false;
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool ok = fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, 256) == 0;
    freeaddrinfo(found);
    if (!ok) {
        error = "cannot bind " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // Asks the socket for its real port, since port 0 lets the system choose one; Port() then
    // returns that choice.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    FImpl->BoundPort = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                               : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    FImpl->Listener = fd;
    return true;
}

int THttpServer::Port() const {
    return FImpl->BoundPort;
}

// Blocks the calling thread until Stop. Quit is never cleared, so a stopped server does not run
// again.
void THttpServer::Run() {
    if (FImpl->Listener >= 0 && !FImpl->Quit)
        FImpl->run();
}

bool THttpServer::Running() const {
    return FImpl->IsRunning;
}

// Can be called from another thread and does not wait for Run to return. Quit is set before the
// eventfd is written, so the loop finds it set when it wakes.
void THttpServer::Stop() {
    FImpl->Quit = true;
    const uint64_t one = 1;
    (void)!write(FImpl->Mail->Wake, &one, sizeof one);
}

int THttpServer::Connections() const {
    return FImpl->Open;
}

} // namespace qorbridge
