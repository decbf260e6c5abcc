#include "network/tcp_client.h"

#include <future>
#include <optional>

#include <asio.hpp>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/types.h>
#endif

#include "forced_unwind.h"

namespace qorvex::internal {

namespace {
constexpr std::size_t initialReceiveBuffer = 1536;

asio::steady_timer::duration toTimerDuration(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<asio::steady_timer::duration>(d);
}
}  // namespace

// Everything one run of the client (start to stop) touches on its I/O thread.
// Handlers hold it by shared pointer so that it outlives their completion.
struct TcpClient::Session {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::ip::tcp::resolver resolver{io};
    asio::ip::tcp::socket socket{io};
    asio::steady_timer timer{io};
    std::string host;
    std::string port;
    std::string received;
    // Senders write from their own threads while nothing is queued, so the
    // send state and every close of the socket are guarded by send_mutex.
    std::mutex send_mutex;
    std::deque<std::string> outgoing;  // front() is being written when writing
    bool writing = false;
    bool established = false;
    bool stopping = false;      // I/O thread only
    std::uint64_t attempt = 0;  // tells a stale connect completion from the current one
    std::promise<bool> first_result;
};

TcpClient::TcpClient(char delimiter) : delimiter_(delimiter) {}

TcpClient::~TcpClient() { stop(); }

void TcpClient::setConnectObserver(ConnectObserver observer) { connect_observer_ = std::move(observer); }
void TcpClient::setDisconnectObserver(DisconnectObserver observer) { disconnect_observer_ = std::move(observer); }
void TcpClient::setReceiveObserver(ReceiveObserver observer) { receive_observer_ = std::move(observer); }

bool TcpClient::start(const std::string& host, int port) {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    _stopRun();

    auto session = std::make_shared<Session>();
    session->host = host;
    session->port = std::to_string(port);
    session->received.reserve(initialReceiveBuffer);
    auto first = session->first_result.get_future();
    std::atomic_store(&session_, session);
    asio::post(session->io, [this, session] { _connect(session, true); });
    thread_ = std::thread([session] {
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

    if (first.get()) return true;

    // The first attempt failed: nothing keeps running in the background.
    asio::post(session->io, [session] { session->work.reset(); });
    thread_.join();
    return false;
}

void TcpClient::stop() {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    _stopRun();
}

void TcpClient::_stopRun() {
    if (!thread_.joinable()) return;
    auto session = std::atomic_load(&session_);
    asio::post(session->io, [this, session] {
        session->stopping = true;
        session->timer.cancel();
        session->resolver.cancel();
        bool wasEstablished = false;
        {
            std::lock_guard<std::mutex> sending(session->send_mutex);
            asio::error_code ignored;
            session->socket.close(ignored);
            wasEstablished = session->established;
            session->established = false;
        }
        if (wasEstablished) {
            connected_ = false;
            _notifyDisconnect();
        }
        session->work.reset();
    });
    thread_.join();
}

bool TcpClient::send(std::string bytes) {
    if (!connected_) return false;
    // Sends never take the lifecycle lock: a stop may be joining the I/O
    // thread. A session whose run has ended refuses under its send lock.
    auto session = std::atomic_load(&session_);
    if (!session) return false;
    std::lock_guard<std::mutex> sending(session->send_mutex);
    if (!session->established) return false;
    if (session->writing) {
        session->outgoing.push_back(std::move(bytes));
        return true;
    }
#ifndef _WIN32
    // Nothing queued: write on the caller's thread, sparing the hand-over to
    // the I/O thread. Whatever the socket does not take at once is queued.
    const ssize_t written =
        ::send(session->socket.native_handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written == static_cast<ssize_t>(bytes.size())) return true;
    if (written > 0) bytes.erase(0, static_cast<std::size_t>(written));
        // A broken connection is reported by the reader; the queued write then fails too.
#endif
    session->outgoing.push_back(std::move(bytes));
    session->writing = true;
    std::weak_ptr<Session> weak = session;
    asio::post(session->io, [this, weak] {
        if (auto session = weak.lock()) _write(session);
    });
    return true;
}

void TcpClient::_connect(const std::shared_ptr<Session>& session, bool first) {
    if (session->stopping) return;
    const auto attempt = ++session->attempt;
    auto finished = std::make_shared<bool>(false);
    auto complete = [this, session, first, attempt, finished](const asio::error_code& error) {
        if (*finished || attempt != session->attempt) return;
        *finished = true;
        session->timer.cancel();
        if (error || session->stopping) {
            asio::error_code ignored;
            session->socket.close(ignored);  // never established: no sender uses it
            _failed(session, first);
        } else {
            _connected(session, first);
        }
    };

    session->timer.expires_after(toTimerDuration(timeouts_.get().connect));
    session->timer.async_wait([session, finished](const asio::error_code& error) {
        if (error || *finished) return;
        // The pending resolve or connect completes with an abort error.
        session->resolver.cancel();
        asio::error_code ignored;
        session->socket.close(ignored);
    });

    session->resolver.async_resolve(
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
    session->received.clear();
    {
        std::lock_guard<std::mutex> sending(session->send_mutex);
        session->outgoing.clear();
        session->writing = false;
        session->established = true;
    }
    connected_ = true;
    _notifyConnect(true);
    if (first) session->first_result.set_value(true);
    _read(session);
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

void TcpClient::_read(const std::shared_ptr<Session>& session) {
    asio::async_read_until(session->socket, asio::dynamic_buffer(session->received), delimiter_,
                           [this, session](const asio::error_code& error, std::size_t length) {
                               if (error) return _lost(session);
                               if (receive_observer_) {
                                   try {
                                       receive_observer_(std::string_view(session->received.data(), length));
                                   } catch (const internal::ForcedUnwind&) {
                                       throw;
                                   } catch (...) {
                                   }
                               }
                               session->received.erase(0, length);
                               _read(session);
                           });
}

void TcpClient::_write(const std::shared_ptr<Session>& session) {
    const std::string* front = nullptr;
    {
        std::lock_guard<std::mutex> sending(session->send_mutex);
        if (!session->established || session->outgoing.empty()) {
            session->writing = false;
            return;
        }
        // Elements of a deque stay in place while others are appended.
        front = &session->outgoing.front();
    }
    asio::async_write(session->socket, asio::buffer(*front),
                      [this, session](const asio::error_code& error, std::size_t) {
                          if (error) return _lost(session);
                          bool more = false;
                          {
                              std::lock_guard<std::mutex> sending(session->send_mutex);
                              if (!session->outgoing.empty()) session->outgoing.pop_front();
                              more = !session->outgoing.empty();
                              if (!more) session->writing = false;
                          }
                          if (more) _write(session);
                      });
}

void TcpClient::_lost(const std::shared_ptr<Session>& session) {
    if (session->stopping) return;
    {
        std::lock_guard<std::mutex> sending(session->send_mutex);
        if (!session->established) return;
        // The queue is left alone: a write in flight still refers to its
        // front until its aborted completion has run. The next connection
        // starts with an empty queue.
        session->established = false;
        asio::error_code ignored;
        session->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        session->socket.close(ignored);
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
