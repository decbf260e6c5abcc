#include "network/tcp_client.h"

#include <condition_variable>
#include <future>
#include <optional>
#include <utility>

#include <asio.hpp>

#include "lifetime/forced_unwind.h"
#include "logging/logger.h"
#include "network/line_buffer.h"
#include "platform/queued_writes.h"
#include "platform/socket_handle.h"
#include "platform/socket_waits.h"
#include "platform/timer_resolution.h"

namespace qorvex::internal {

namespace {

// Bytes asked of the socket per read at the least; more when the buffer has room.
constexpr std::size_t kReadChunk = 4096;

// How often the reader thread looks whether callers still read while they
// keep the socket out of its set. Messages that come when no caller reads
// wait at most this long.
constexpr std::chrono::milliseconds kLookIn{1};

// The client whose I/O thread or reader the calling thread is.
thread_local const TcpClient* runningClient = nullptr;

asio::steady_timer::duration toTimerDuration(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<asio::steady_timer::duration>(d);
}

template <class... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
    try {
        GlobalLogger::get_logger()->error(format, std::forward<Args>(args)...);
    } catch (...) {
    }
}

}  // namespace

// Everything one run of the client (start to stop) touches on its I/O thread.
// Handlers hold it by shared pointer so that it outlives their completion.
struct TcpClient::Session {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    // Made only for a host name: a numeric address needs none, and a lookup
    // takes locks of the C library that a thread of a forking parent may
    // hold, for ever in the child.
    std::optional<asio::ip::tcp::resolver> resolver;
    asio::ip::tcp::socket socket{io};
    asio::steady_timer timer{io};
    std::string host;
    std::string port;
    unsigned short port_number = 0;
    // Senders write on their own threads, one at a time and outside the send
    // lock: a sender that finds another writing queues its bytes for that
    // writer, which writes them after its own, so concurrent senders never
    // sleep on each other. The send state is guarded by send_mutex; the
    // socket is closed only under it and while no sender writes.
    std::mutex send_mutex;
    std::condition_variable sender_left;
    std::deque<std::string> outgoing;  // in order, behind the sender writing or the full socket
    std::deque<std::string> batch;     // taken from outgoing by the sender writing, which alone touches it
    bool sender_writes = false;
    bool writing = false;  // the socket is full: the reader thread writes outgoing when it takes more
    // The connected socket, owned here rather than by asio once established:
    // left in asio's reactor, every message would wake the I/O thread too.
    SocketHandle socket_fd = kNoSocket;
    bool established = false;
    bool stopping = false;      // I/O thread only
    std::uint64_t attempt = 0;  // tells a stale connect completion from the current one
    std::promise<bool> first_result;
    std::string first_failure;  // why the first attempt failed; set before first_result
    bool timed_out = false;     // I/O thread only: the current attempt's time ran out

    // Reading. The read role belongs to the reader thread or to one waiting
    // caller at a time; its holder alone reads the socket and `received`. The
    // role and the state below are guarded by read_mutex.
    explicit Session(char delimiter) : received(delimiter) {}
    std::mutex read_mutex;
    std::condition_variable read_cv;
    SocketHandle fd = kNoSocket;
    bool readable = false;  // a connection is up and nobody has begun closing it
    bool caller_reads = false;
    bool background_reads = false;
    bool background_polls = false;  // the reader thread waits on the socket without the role
    // The socket is in the reader thread's set for reading. Callers take it
    // out and leave it out when they are done: the reader thread puts it back
    // once it finds no caller reading, so that a caller after caller changes
    // the set only once.
    bool reader_watches = true;
    bool ending = false;
    WakeSignal wake;
    ReadinessSet readiness{wake.handle()};
    LineBuffer received;
};

TcpClient::TcpClient(char delimiter) : delimiter_(delimiter) {}

TcpClient::~TcpClient() { stop(); }

void TcpClient::setConnectObserver(ConnectObserver observer) { connect_observer_ = std::move(observer); }
void TcpClient::setDisconnectObserver(DisconnectObserver observer) { disconnect_observer_ = std::move(observer); }
void TcpClient::setReceiveObserver(ReceiveObserver observer) { receive_observer_ = std::move(observer); }

bool TcpClient::start(const std::string& host, int port) {
    std::string ignored;
    return start(host, port, ignored);
}

bool TcpClient::start(const std::string& host, int port, std::string& failure) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    _stopRun();
    failure.clear();

    auto session = std::make_shared<Session>(delimiter_);
    if (!session->wake.valid() || !session->readiness.valid()) {
        // Nothing could wake the reader thread's waits: a stop would hang.
        logError("uid: {} | tcp {}:{} not started: the system gave no wake signal for its reader", GlobalLogger::uid,
                 host, port);
        failure = "the system gave no wake signal for the reader";
        return false;
    }
    session->host = host;
    session->port = std::to_string(port);
    session->port_number = static_cast<unsigned short>(port);
    auto first = session->first_result.get_future();
    session_.store(session);
    asio::post(session->io, [this, session] { _connect(session, true); });
    thread_ = std::thread([this, session] {
        runningClient = this;
        // Observers catch their own exceptions; anything else escaping a
        // handler must not take the process down with it.
        for (;;) {
            try {
                session->io.run();
                return;
            } catch (const internal::ForcedUnwind&) {
                throw;
            } catch (...) {
            }
        }
    });
    reader_ = std::thread([this, session] {
        runningClient = this;
        _readInBackground(session);
    });

    if (first.get()) return true;

    // The first attempt failed: nothing keeps running in the background.
    asio::post(session->io, [session] { session->work.reset(); });
    thread_.join();
    {
        std::lock_guard<std::mutex> lock(session->read_mutex);
        session->ending = true;
    }
    session->read_cv.notify_all();
    reader_.join();
    failure = session->first_failure;
    return false;
}

bool TcpClient::onOwnThread() const { return runningClient == this; }

void TcpClient::stop() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    _stopRun();
}

void TcpClient::_stopRun() {
    const bool ownThread = onOwnThread();
    if (!ownThread) {
        for (std::thread& thread : retired_) thread.join();
        retired_.clear();
    }
    if (!thread_.joinable()) return;
    auto session = session_.load();
    asio::post(session->io, [this, session] {
        session->stopping = true;
        session->timer.cancel();
        if (session->resolver) session->resolver->cancel();
        _closeReading(*session);
        {
            std::lock_guard<std::mutex> lock(session->read_mutex);
            session->ending = true;
        }
        session->read_cv.notify_all();
        bool wasEstablished = false;
        {
            std::unique_lock<std::mutex> sending(session->send_mutex);
            asio::error_code ignored;
            wasEstablished = session->established;
            // A connect in progress; an established socket is closed below,
            // once no sender writes on it.
            if (!wasEstablished) session->socket.close(ignored);
            _closeSocket(*session, sending);
        }
        // A run stopped from its own thread may run this after a newer run
        // connected: the client's state is that run's then.
        if (wasEstablished && session_.load() == session) {
            connected_ = false;
            _notifyDisconnect();
        }
        session->work.reset();
    });
    if (ownThread) {
        // Stopped by an observer: this run's threads end once the observer
        // returns, and are joined from elsewhere (a later start or stop).
        // On the I/O thread the run stops at once and its reading ends, so
        // that the reader of a run the observer starts next is the only one.
        if (std::this_thread::get_id() == thread_.get_id()) {
            session->stopping = true;
            _closeReading(*session);
        }
        retired_.push_back(std::move(thread_));
        retired_.push_back(std::move(reader_));
        return;
    }
    thread_.join();
    reader_.join();
}

void TcpClient::interruptReads() {
    const auto session = session_.load();
    if (!session) return;
    Session& s = *session;
    std::lock_guard<std::mutex> lock(s.read_mutex);
    if (!s.readable) return;
    // As _closeReading does, without waiting for the reader to leave: the
    // socket stays open until the I/O thread closes it.
    s.readable = false;
    s.wake.raise();
    if (s.fd != kNoSocket) shutdownReading(s.fd);
}

bool TcpClient::send(std::string_view bytes) {
    if (!connected_) return false;
    // Sends never take the lifecycle lock: a stop may be joining the I/O
    // thread. A session whose run has ended refuses under its send lock.
    auto session = session_.load();
    if (!session) return false;
    Session& s = *session;
    std::unique_lock<std::mutex> sending(s.send_mutex);
    if (!s.established) return false;
    if (bytes.empty()) return true;
    if (s.sender_writes || s.writing) {
        s.outgoing.emplace_back(bytes);
        return true;
    }
    // Written on the caller's thread, sparing the hand-over to another one.
    s.sender_writes = true;
    const SocketHandle fd = s.socket_fd;
    sending.unlock();
    const std::size_t written = writeSome(fd, bytes);
    sending.lock();
    if (written < bytes.size()) {
        // In front of whatever others queued meanwhile, which came later.
        s.outgoing.emplace_front(bytes.substr(written));
    } else {
        _writeQueuedBySender(s, fd, sending);
    }
    if (!s.outgoing.empty()) {
        // A broken connection is reported by the reader; the queued write then fails too.
        s.writing = true;
        s.readiness.watchWriting(fd, true);
    }
    s.sender_writes = false;
    s.sender_left.notify_all();
    return true;
}

// Writes what other senders queued while this one wrote, until nothing is
// queued or the socket is full (what it did not take is back in front).
void TcpClient::_writeQueuedBySender(Session& s, SocketHandle fd, std::unique_lock<std::mutex>& sending) {
    while (!s.outgoing.empty()) {
        s.batch.swap(s.outgoing);
        sending.unlock();
        const WriteOutcome outcome = writeQueued(fd, s.batch);
        sending.lock();
        if (outcome == WriteOutcome::all) continue;
        s.outgoing.insert(s.outgoing.begin(), std::make_move_iterator(s.batch.begin()),
                          std::make_move_iterator(s.batch.end()));
        s.batch.clear();
        return;
    }
}

std::string TcpClient::localAddress() const {
    std::lock_guard<std::mutex> lock(local_mutex_);
    return local_address_;
}

void TcpClient::_connect(const std::shared_ptr<Session>& session, bool first) {
    if (session->stopping) return;
    const auto attempt = ++session->attempt;
    auto finished = std::make_shared<bool>(false);
    const auto connectTimeout = timeouts_.get().connect;
    auto complete = [this, session, first, attempt, finished, connectTimeout](const asio::error_code& error) {
        if (*finished || attempt != session->attempt) return;
        *finished = true;
        session->timer.cancel();
        if (error || session->stopping) {
            asio::error_code ignored;
            session->socket.close(ignored);  // never established: no sender uses it
            if (first) {
                session->first_failure =
                    session->timed_out
                        ? fmt::format("no connection within {} ms",
                                      std::chrono::duration_cast<std::chrono::milliseconds>(connectTimeout).count())
                        : error.message();
            }
            _failed(session, first);
        } else {
            _connected(session, first);
        }
    };

    session->timed_out = false;
    session->timer.expires_after(toTimerDuration(connectTimeout));
    session->timer.async_wait([session, finished](const asio::error_code& error) {
        if (error || *finished) return;
        session->timed_out = true;
        // The pending resolve or connect completes with an abort error.
        if (session->resolver) session->resolver->cancel();
        asio::error_code ignored;
        session->socket.close(ignored);
    });

    asio::error_code notNumeric;
    const asio::ip::address address = asio::ip::make_address(session->host, notNumeric);
    if (!notNumeric) {
        session->socket.async_connect(asio::ip::tcp::endpoint(address, session->port_number),
                                      [complete](const asio::error_code& e) { complete(e); });
        return;
    }
    if (!session->resolver) session->resolver.emplace(session->io);
    session->resolver->async_resolve(
        session->host, session->port,
        [session, complete](const asio::error_code& error, asio::ip::tcp::resolver::results_type results) {
            if (error) return complete(error);
            asio::async_connect(session->socket, results,
                                [complete](const asio::error_code& e, const asio::ip::tcp::endpoint&) { complete(e); });
        });
}

void TcpClient::_connected(const std::shared_ptr<Session>& session, bool first) {
    asio::error_code ignored;
    session->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    asio::error_code noAddress;
    const asio::ip::tcp::endpoint local = session->socket.local_endpoint(noAddress);
    if (!noAddress) {
        std::lock_guard<std::mutex> lock(local_mutex_);
        local_address_ = local.address().to_string();
    }
    {
        std::lock_guard<std::mutex> sending(session->send_mutex);
        session->outgoing.clear();
        session->writing = false;
        session->established = true;
        asio::error_code released;
        session->socket_fd = session->socket.release(released);
        // Where asio cannot hand the socket over (Windows before 8.1, Wine)
        // it stays asio's to close (_closeSocket); only the reactors that
        // watch every socket they own (Linux's) need it gone, and they can.
        if (released) session->socket_fd = session->socket.native_handle();
        // Prepared before any sender writes: on Windows this also makes
        // the writes non-blocking.
        prepareCallerReads(session->socket_fd);
        // In the reader thread's set before any sender can ask it to write.
        session->readiness.add(session->socket_fd);
    }
    connected_ = true;
    // Readable before the observer runs: a request the observer makes gets
    // its reply.
    {
        std::lock_guard<std::mutex> lock(session->read_mutex);
        session->fd = session->socket_fd;
        session->readable = true;
        session->reader_watches = true;
    }
    session->read_cv.notify_all();
    _notifyConnect(true);
    if (first) session->first_result.set_value(true);
}

void TcpClient::_failed(const std::shared_ptr<Session>& session, bool first) {
    _notifyConnect(false);
    if (first) {
        session->first_result.set_value(false);
        return;
    }
    _scheduleReconnect(session);
}

void TcpClient::_scheduleReconnect(const std::shared_ptr<Session>& session) {
    if (session->stopping) return;
    session->timer.expires_after(toTimerDuration(timeouts_.get().reconnectDelay));
    session->timer.async_wait([this, session](const asio::error_code& error) {
        if (error || session->stopping) return;
        _connect(session, false);
    });
}

bool TcpClient::readWhile(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
    const auto session = session_.load();
    if (!session) return false;
    Session& s = *session;
    SocketHandle fd = kNoSocket;
    bool takeOut = false;
    {
        std::lock_guard<std::mutex> lock(s.read_mutex);
        if (!s.readable || s.caller_reads || s.background_reads) return false;
        s.caller_reads = true;
        fd = s.fd;
        takeOut = std::exchange(s.reader_watches, false);
    }
    if (takeOut) {
        // The reader thread stays asleep while callers read; it may be
        // waiting without a time limit, so it is told to look in from now on.
        s.readiness.watchReading(fd, false);
        s.wake.raise();
    }
    // The connection is being closed, or was lost.
    const auto closing = [&s] {
        std::lock_guard<std::mutex> lock(s.read_mutex);
        return !s.readable;
    };
    ReadResult result = ReadResult::drained;
    while (!done()) {
        char* tail = s.received.prepare(kReadChunk);
        std::size_t got = 0;
        const Receipt receipt = receiveBefore(fd, tail, s.received.room(), deadline, got);
        if (receipt == Receipt::timedOut) break;
        if (receipt == Receipt::waited) {
            // Where shutting the reading down does not end this wait
            // (kShutdownEndsReads), the closing is seen here.
            if (!kShutdownEndsReads && closing()) {
                result = ReadResult::lost;
                break;
            }
            continue;
        }
        if (receipt == Receipt::ended) {
            result = ReadResult::lost;  // or closing: the closer has shut the socket's reading
            break;
        }
        s.received.commit(got);
        if (!_deliver(s)) {
            result = ReadResult::lost;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(s.read_mutex);
        s.caller_reads = false;
        if (result == ReadResult::lost) _readerLost(session);
    }
    s.read_cv.notify_all();
    return true;
}

void TcpClient::_readInBackground(const std::shared_ptr<Session>& session) {
    // The short waits of this run, its own and its callers', wait as long
    // as they ask, from the start to the stop.
    const FineTimers fineTimers;
    Session& s = *session;
    std::unique_lock<std::mutex> lock(s.read_mutex);
    for (;;) {
        s.read_cv.wait(lock, [&] { return s.ending || s.readable; });
        if (s.ending) return;
        const SocketHandle fd = s.fd;
        const bool lookIn = !s.reader_watches;
        s.background_polls = true;
        lock.unlock();
        const std::uint32_t ready = s.readiness.wait(fd, lookIn ? std::optional(kLookIn) : std::nullopt);
        if (ready == 0) s.wake.clear();  // what it asked for is looked at below, under the lock
        lock.lock();
        s.background_polls = false;
        if (!s.readable || s.ending) {
            s.read_cv.notify_all();  // a closer may be waiting for the socket to be left alone
            continue;
        }
        if (!s.reader_watches && !s.caller_reads) {
            // Callers are done: the socket is back in this thread's set, and
            // what came meanwhile is reported at the next wait.
            s.readiness.watchReading(fd, true);
            s.reader_watches = true;
        }
        if (ready & ReadinessSet::kWritable) {
            // Writes need no read role: the send lock keeps the socket open.
            lock.unlock();
            const bool written = _flush(s);
            lock.lock();
            if (!written) {
                _readerLost(session);
                continue;
            }
        }
        if (!(ready & ReadinessSet::kReadable)) continue;
        if (s.caller_reads) {
            // Ready just before the caller took the socket out: whatever the
            // caller leaves is read once it is done, as this edge will not
            // come again.
            s.read_cv.wait(lock, [&] { return !s.caller_reads || !s.readable || s.ending; });
            if (!s.readable || s.ending) {
                s.read_cv.notify_all();
                continue;
            }
        }
        s.background_reads = true;
        lock.unlock();
        ReadResult result = ReadResult::lost;
        try {
            result = _readAvailable(s);
        } catch (const internal::ForcedUnwind&) {
            throw;
        } catch (...) {
        }
        lock.lock();
        s.background_reads = false;
        if (result == ReadResult::lost) _readerLost(session);
        s.read_cv.notify_all();
    }
}

// Under the read lock: the connection is given up; the I/O thread closes it.
void TcpClient::_readerLost(const std::shared_ptr<Session>& session) {
    if (!session->readable) return;
    session->readable = false;
    asio::post(session->io, [this, session] { _lost(session); });
}

// Under the send lock, once no reader is on the socket; waits for the sender
// writing, which never blocks, to leave it.
void TcpClient::_closeSocket(Session& s, std::unique_lock<std::mutex>& sending) {
    s.established = false;
    s.sender_left.wait(sending, [&] { return !s.sender_writes; });
    s.outgoing.clear();
    s.writing = false;
    if (s.socket_fd == kNoSocket) return;
    if (s.socket.is_open()) {
        asio::error_code ignored;
        shutdownBeforeClose(s.socket.native_handle());
        s.socket.close(ignored);
    } else {
        closeSocket(s.socket_fd);
    }
    s.socket_fd = kNoSocket;
}

TcpClient::ReadResult TcpClient::_readAvailable(Session& s) {
    for (;;) {
        char* tail = s.received.prepare(kReadChunk);
        std::size_t got = 0;
        const Receipt receipt = receiveNow(s.fd, tail, s.received.room(), got);
        if (receipt == Receipt::waited) return ReadResult::drained;
        if (receipt != Receipt::data) return ReadResult::lost;  // end of stream or a broken connection
        s.received.commit(got);
        if (!_deliver(s)) return ReadResult::lost;
    }
}

bool TcpClient::_deliver(Session& s) {
    bool overlong = false;
    for (std::string_view piece = s.received.nextLine(); !piece.empty(); piece = s.received.nextLine()) {
        if (piece.size() - 1 > kMaxLine) {
            overlong = true;
            break;
        }
        if (!receive_observer_) continue;
        try {
            receive_observer_(piece);
        } catch (const internal::ForcedUnwind&) {
            throw;
        } catch (...) {
        }
    }
    if (overlong || s.received.pending() > kMaxLine) {
        logError("uid: {} | tcp {}:{} received a line longer than {} bytes: line dropped, connection reset",
                 GlobalLogger::uid, s.host, s.port, kMaxLine);
        return false;
    }
    s.received.settle();
    return true;
}

// Takes the read role from whoever holds it and keeps everyone off the
// socket until the next connection. I/O thread only.
void TcpClient::_closeReading(Session& s) {
    std::unique_lock<std::mutex> lock(s.read_mutex);
    s.readable = false;
    s.wake.raise();
    // Ends a caller's blocking read (the socket stays open until it is gone);
    // where a shutdown does not (kShutdownEndsReads), the caller sees
    // `readable` false within a slice.
    if (s.fd != kNoSocket) shutdownReading(s.fd);
    s.read_cv.wait(lock, [&] { return !s.caller_reads && !s.background_reads && !s.background_polls; });
    s.wake.clear();
    if (s.fd != kNoSocket) s.readiness.remove(s.fd);
    s.fd = kNoSocket;
    // Whatever the lost connection left unfinished is of no use to the next one.
    s.received.release();
}

bool TcpClient::_flush(Session& s) {
    std::lock_guard<std::mutex> sending(s.send_mutex);
    // Not writing: the report came before a sender emptied the queue, or
    // a sender is on the socket now.
    if (!s.established || !s.writing) return true;
    const WriteOutcome outcome = writeQueued(s.socket_fd, s.outgoing);
    // Still full: the next edge of writability comes back here.
    if (outcome != WriteOutcome::all) return outcome == WriteOutcome::full;
    s.writing = false;
    s.readiness.watchWriting(s.socket_fd, false);
    return true;
}

void TcpClient::_lost(const std::shared_ptr<Session>& session) {
    if (session->stopping) return;
    _closeReading(*session);
    {
        std::unique_lock<std::mutex> sending(session->send_mutex);
        if (!session->established) return;
        _closeSocket(*session, sending);
    }
    connected_ = false;
    _notifyDisconnect();
    _scheduleReconnect(session);
}

void TcpClient::_notifyConnect(bool connected) {
    if (!connect_observer_) return;
    try {
        connect_observer_(connected);
    } catch (...) {
    }
}

void TcpClient::_notifyDisconnect() {
    if (!disconnect_observer_) return;
    try {
        disconnect_observer_();
    } catch (...) {
    }
}

}  // namespace qorvex::internal
