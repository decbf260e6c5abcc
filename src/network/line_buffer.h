#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace qorvex::internal {

// Received bytes waiting to be cut into lines at a delimiter. Bytes are read
// straight into its free tail; complete lines are handed out as views into it
// and consumed without moving what follows.
//
// It lets go of memory it no longer needs: once an unusually large line has
// been consumed the buffer shrinks back to its initial size, so one huge
// message does not stay held for the rest of the connection.
class LineBuffer {
public:
    static constexpr std::size_t kInitialSize = 16 * 1024;

    explicit LineBuffer(char delimiter) : delimiter_(delimiter) {}

    // Room for at least `want` more bytes at the tail.
    char* prepare(std::size_t want) {
        if (capacity_ - end_ >= want) return data_.get() + end_;
        const std::size_t held = end_ - begin_;
        if (data_ && capacity_ - held >= want && begin_ >= capacity_ / 2) {
            std::memmove(data_.get(), data_.get() + begin_, held);
            rebase(held);
        } else {
            std::size_t capacity = capacity_ == 0 ? kInitialSize : capacity_;
            while (capacity - held < want) capacity *= 2;
            moveTo(capacity);
        }
        return data_.get() + end_;
    }
    std::size_t room() const { return capacity_ - end_; }
    void commit(std::size_t bytes) { end_ += bytes; }

    // The next complete line including its delimiter, or an empty view.
    std::string_view nextLine() {
        if (scanned_ < begin_) scanned_ = begin_;
        const char* base = data_.get();
        const void* found = scanned_ < end_ ? std::memchr(base + scanned_, delimiter_, end_ - scanned_) : nullptr;
        if (!found) {
            scanned_ = end_;  // a long line is not searched again from its start
            return {};
        }
        const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(found) - base) + 1;
        std::string_view line(base + begin_, stop - begin_);
        begin_ = stop;
        scanned_ = stop;
        return line;
    }

    // Bytes of the line still waiting for its delimiter.
    std::size_t pending() const { return end_ - begin_; }

    // Called once the lines handed out are no longer looked at.
    void settle() {
        const std::size_t held = end_ - begin_;
        if (capacity_ > kInitialSize && held <= kInitialSize / 2) {
            // What is left of the stream moves into a buffer of the usual size.
            moveTo(kInitialSize);
        } else if (held == 0) {
            begin_ = end_ = scanned_ = 0;
        }
    }

    void release() {
        data_.reset();
        capacity_ = begin_ = end_ = scanned_ = 0;
    }

    std::size_t capacity() const { return capacity_; }

private:
    // The bytes not yet handed out into a new buffer of `capacity`.
    void moveTo(std::size_t capacity) {
        const std::size_t held = end_ - begin_;
        auto fresh = std::make_unique<char[]>(capacity);
        if (held != 0) std::memcpy(fresh.get(), data_.get() + begin_, held);
        data_ = std::move(fresh);
        capacity_ = capacity;
        rebase(held);
    }
    // The `held` bytes now start at the front.
    void rebase(std::size_t held) {
        scanned_ -= begin_;
        end_ = held;
        begin_ = 0;
    }

    const char delimiter_;
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;    // first byte not yet handed out
    std::size_t end_ = 0;      // one past the last byte received
    std::size_t scanned_ = 0;  // bytes before this hold no delimiter
};

}  // namespace qorvex::internal
