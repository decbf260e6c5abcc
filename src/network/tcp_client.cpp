#include "network/tcp_client.h"

#include <future>
#include <optional>

#include "network/timeouts.h"

namespace qorvex::internal {

namespace {
constexpr std::size_t initialReceiveBuffer = 1536;

using testing::Timeouts;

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
    std::deque<std::string> outgoing;
    bool writing = false;
    bool stopping = false;
    bool established = false;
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
        asio::error_code ignored;
        session->socket.close(ignored);
        if (session->established) {
            session->established = false;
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
    // thread. The handler holds the session weakly, so a send posted after a
    // run ended is simply dropped with the session instead of keeping it alive.
    auto session = std::atomic_load(&session_);
    if (!session) return false;
    std::weak_ptr<Session> weak = session;
    asio::post(session->io, [this, weak, bytes = std::move(bytes)]() mutable {
        auto session = weak.lock();
        if (!session || !session->established) return;
        session->outgoing.push_back(std::move(bytes));
        if (!session->writing) _write(session);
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
            session->socket.close(ignored);
            _failed(session, first);
        } else {
            _connected(session, first);
        }
    };

    session->timer.expires_after(toTimerDuration(Timeouts::current().connect.load()));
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
    session->established = true;
    session->received.clear();
    session->outgoing.clear();
    session->writing = false;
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
    session->timer.expires_after(toTimerDuration(Timeouts::current().reconnectDelay.load()));
    session->timer.async_wait([this, session](const asio::error_code& error) {
        if (error || session->stopping) return;
        _connect(session, false);
    });
}

void TcpClient::_read(const std::shared_ptr<Session>& session) {
    asio::async_read_until(
        session->socket, asio::dynamic_buffer(session->received), delimiter_,
        [this, session](const asio::error_code& error, std::size_t length) {
            if (error) return _lost(session);
            if (receive_observer_) {
                try {
                    receive_observer_(std::string_view(session->received.data(), length));
                } catch (...) {
                }
            }
            session->received.erase(0, length);
            if (session->established) _read(session);
        });
}

void TcpClient::_write(const std::shared_ptr<Session>& session) {
    session->writing = true;
    asio::async_write(session->socket, asio::buffer(session->outgoing.front()),
                      [this, session](const asio::error_code& error, std::size_t) {
                          session->writing = false;
                          if (error) return _lost(session);
                          session->outgoing.pop_front();
                          if (!session->outgoing.empty()) _write(session);
                      });
}

void TcpClient::_lost(const std::shared_ptr<Session>& session) {
    if (!session->established || session->stopping) return;
    session->established = false;
    session->outgoing.clear();
    asio::error_code ignored;
    session->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    session->socket.close(ignored);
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
