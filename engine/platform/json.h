#pragma once
// Reading stored records without exceptions: a parse failure is false plus one log line;
// a missing or mistyped member keeps the record's default.
//
//   nlohmann::json j;
//   if (!engine::ParseJson(text, j, "SAVE: data_currency")) return;
//   engine::ReadField(j, "gold", currency.gold);
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/log.h"

namespace engine {

/// Parses text into out. On failure logs "<context>: not valid JSON (...)" and returns
/// false with out left null.
inline bool ParseJson(std::string_view text, nlohmann::json& out, const char* context) {
    out = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (out.is_discarded()) {
        out = nullptr;
        Log::Error("%s: not valid JSON (%zu bytes)", context, text.size());
        return false;
    }
    return true;
}

/// Converts one JSON value to T when its type fits (integers must be whole numbers in
/// range). False leaves out unchanged.
template <class T>
bool ReadValue(const nlohmann::json& j, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) return false;
        out = j.get<bool>();
    } else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> raw{};
        if (!ReadValue(j, raw)) return false;
        out = static_cast<T>(raw);
    } else if constexpr (std::is_integral_v<T>) {
        if (j.is_number_unsigned()) {
            uint64_t v = j.get<uint64_t>();
            if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
            out = static_cast<T>(v);
        } else if (j.is_number_integer()) {
            int64_t v = j.get<int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
            } else {
                if (v < 0 || static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) return false;
            }
            out = static_cast<T>(v);
        } else {
            return false;
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!j.is_number()) return false;
        out = j.get<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) return false;
        out = j.get<std::string>();
    } else {
        static_assert(sizeof(T) == 0, "ReadValue: unsupported type");
    }
    return true;
}

/// obj[key] into out when obj is an object holding key with a fitting type.
template <class T>
bool ReadField(const nlohmann::json& obj, std::string_view key, T& out) {
    if (!obj.is_object()) return false;
    auto it = obj.find(key);
    return it != obj.end() && ReadValue(*it, out);
}

template <class T>
T FieldOr(const nlohmann::json& obj, std::string_view key, T defaultValue) {
    ReadField(obj, key, defaultValue);
    return defaultValue;
}

/// Serialises without throwing on bytes that are not UTF-8.
inline std::string DumpJson(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace engine
