/*
 * Holds one blocking TCP connection, opened by the constructor and used for all requests of the
 * object. set() and command() pass the verbs "s" and "c" to call(), which numbers the request,
 * sends it and waits for the answer. The request number and the receive buffer are shared without
 * a lock, so calls must follow one another.
 */
#pragma once

// Talks to the simulated controller's command port the way a client does:
// one JSON request ended by a carriage return, one reply back.

#include <chrono>
#include <sstream>
#include <string>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

namespace qorvex::test {

class SimRequests {
public:
    SimRequests(const std::string& address, unsigned short port = 6666) : socket_(io_) {
        socket_.connect(asio::ip::tcp::endpoint(asio::ip::make_address(address), port));
    }

    // The value the controller answers under `key`.
    Json::Value call(const std::string& verb, const std::string& key, const Json::Value& value) {
        Json::Value request(Json::objectValue);
        request[verb][key] = value;
        request["id"] = ++id_;
        Json::StreamWriterBuilder writer;
        // Without indentation the text holds no line breaks.
        writer["indentation"] = "";
        asio::write(socket_, asio::buffer(Json::writeString(writer, request) + "\r"));
        // The count includes the carriage return, hence n - 1 below. The read may fetch bytes
        // beyond it; consume(n) leaves those for the next call.
        const std::size_t n = asio::read_until(socket_, buffer_, '\r');
        std::string text(asio::buffers_begin(buffer_.data()), asio::buffers_begin(buffer_.data()) + n - 1);
        buffer_.consume(n);
        Json::Value reply;
        Json::CharReaderBuilder reader;
        std::string errors;
        std::istringstream stream(text);
        Json::parseFromStream(reader, stream, &reply, &errors);
        return reply[verb][key];
    }
    Json::Value set(const std::string& key, const Json::Value& value) { return call("s", key, value); }
    Json::Value command(const std::string& key, const Json::Value& value) { return call("c", key, value); }

private:
    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    asio::streambuf buffer_;
    int id_ = 0;
};

}  // namespace qorvex::test
