#pragma once

#include "Core/Network/ApiError.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace zuno {

// Why a remote-session call failed: the HTTP client's error, or an answer of the
// service that does not have the expected shape.
struct RemoteSignalingError {
    enum class Kind { Http, InvalidResponse };
    Kind kind = Kind::InvalidResponse;
    std::optional<ApiError> http; // set for Kind::Http
    QString detail;               // what was wrong with the answer (Kind::InvalidResponse)

    static RemoteSignalingError fromHttp(const ApiError &error);
    static RemoteSignalingError invalidResponse(const QString &detail);

    // The service's "message" when it sent one, otherwise `fallback`.
    QString messageOr(const QString &fallback) const;
    // Shown after the callers' own prefixes ("Oturum acilamadi: " + toString()).
    QString toString() const;
};

// Outcome of one remote-session call: exactly one of value and error is set.
template<typename T>
struct RemoteSignalingResult {
    std::optional<T> value;
    std::optional<RemoteSignalingError> error;

    bool ok() const { return value.has_value(); }

    static RemoteSignalingResult success(T v) { return {std::move(v), std::nullopt}; }
    static RemoteSignalingResult failure(RemoteSignalingError e) { return {std::nullopt, std::move(e)}; }
};

template<typename T>
using RemoteSignalingCallback = std::function<void(const RemoteSignalingResult<T> &)>;

} // namespace zuno
