// One routine per component reads and writes its state: the same serialize() both saves and loads, so a
// save state is complete by construction.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace sim {

// A state file that cannot be loaded: wrong format version, truncated, or inconsistent.
struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Serializer {
  public:
    enum class Mode { save, load };

    // A serializer that collects bytes.
    Serializer() : mode_(Mode::save) {}
    // A serializer that reads the given bytes.
    explicit Serializer(std::vector<uint8_t> bytes) : mode_(Mode::load), bytes_(std::move(bytes)) {}

    bool saving() const { return mode_ == Mode::save; }
    bool loading() const { return mode_ == Mode::load; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // After a load: were all bytes used? A longer file is as suspect as a shorter one.
    bool atEnd() const { return pos_ == bytes_.size(); }

    template <class T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
    void operator()(T& value) { raw(&value, sizeof(T)); }

    // A flag as one byte, 0 or 1: any other byte is a damaged state file (and no value a bool may hold).
    void operator()(bool& value) {
        uint8_t byte = value ? 1 : 0;
        raw(&byte, 1);
        if (byte > 1) throw StateError("the state file holds a flag that is neither on nor off");
        value = byte == 1;
    }

    void raw(void* data, size_t n) {
        if (n == 0) return; // an empty vector's data() may be null, which memcpy must not see
        if (saving()) {
            const auto* p = static_cast<const uint8_t*>(data);
            bytes_.insert(bytes_.end(), p, p + n);
            return;
        }
        if (bytes_.size() - pos_ < n) throw StateError("the state file is truncated");
        std::memcpy(data, bytes_.data() + pos_, n);
        pos_ += n;
    }

    template <class T, size_t N>
    void operator()(std::array<T, N>& a) {
        for (auto& v : a) (*this)(v);
    }

    template <class T>
    void operator()(std::vector<T>& v) {
        v.resize(length(v.size()));
        for (auto& e : v) (*this)(e);
    }

    void operator()(std::vector<uint8_t>& v) {
        v.resize(length(v.size()));
        raw(v.data(), v.size());
    }

    void operator()(std::string& s) {
        s.resize(length(s.size()));
        raw(s.data(), s.size());
    }

    // Records with their own serialize(Serializer&).
    template <class T>
    requires requires(T& t, Serializer& s) { t.serialize(s); }
    void operator()(T& t) { t.serialize(*this); }

  private:
    // The element count in front of a sequence: written on a save; on a load read and checked against the
    // bytes left (every element takes at least one byte), so a damaged count cannot ask for a huge buffer.
    size_t length(size_t current) {
        uint32_t n = static_cast<uint32_t>(current);
        (*this)(n);
        if (loading() && n > bytes_.size() - pos_) throw StateError("the state file is truncated");
        return n;
    }

    Mode mode_;
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

} // namespace sim
