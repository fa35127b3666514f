#include "InputInjectorCore.h"

#include "KeyCodeTables.h"

#include <QLoggingCategory>
#include <QMetaType>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
Q_LOGGING_CATEGORY(lcInjector, "zuno.runner.injector")
}

namespace zuno::runner {

using platform::MethodCall;
using platform::MethodResult;

const QString InputInjectorCore::kInvalidArgsCode = QStringLiteral("INVALID_ARGS");
const QString InputInjectorCore::kArgsMissingMessage = QStringLiteral("Arguments missing");
const QString InputInjectorCore::kUnknownKeyCode = QStringLiteral("UNKNOWN_KEY");
const QString InputInjectorCore::kPostFailedCode = QStringLiteral("POST_FAILED");

namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isInteger(const QVariant &v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

// Values are read leniently: a missing value or one of another type counts as
// the default. A number that is not finite counts as missing as well.
double numberArg(const QVariantMap &args, const QString &key)
{
    const QVariant v = args.value(key);
    if (!isNumber(v))
        return 0.0;
    const double d = v.toDouble();
    return std::isfinite(d) ? d : 0.0;
}

std::optional<qint64> integerArg(const QVariantMap &args, const QString &key)
{
    const QVariant v = args.value(key);
    if (v.typeId() == QMetaType::ULongLong) {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (isInteger(v))
        return v.toLongLong();
    if (isNumber(v)) {
        // An integral double (2.0) is an integer that lost its type on the way.
        const double d = v.toDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18)
            return qint64(d);
    }
    return std::nullopt;
}

bool boolArg(const QVariantMap &args, const QString &key, bool fallback = false)
{
    const QVariant v = args.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

QString textArg(const QVariantMap &args, const QString &key)
{
    const QVariant v = args.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

std::optional<QVariantMap> argumentMap(const QVariant &arguments)
{
    if (arguments.typeId() == QMetaType::QVariantMap)
        return arguments.toMap();
    if (arguments.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = arguments.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

MethodResult argsMissing()
{
    return MethodResult::error(InputInjectorCore::kInvalidArgsCode, InputInjectorCore::kArgsMissingMessage);
}

} // namespace

InputInjectorCore::InputInjectorCore(std::unique_ptr<InjectorBackend> backend)
    : m_backend(std::move(backend))
{
    Q_ASSERT(m_backend);
}

MouseButton InputInjectorCore::buttonFor(qint64 button)
{
    return button == 2 ? MouseButton::Right : MouseButton::Left;
}

qint32 InputInjectorCore::scrollLines(double notches)
{
    const double lines = notches * -3.0;
    if (std::isnan(lines))
        return 0;
    constexpr double lo = std::numeric_limits<qint32>::min();
    constexpr double hi = std::numeric_limits<qint32>::max();
    if (lines <= lo)
        return std::numeric_limits<qint32>::min();
    if (lines >= hi)
        return std::numeric_limits<qint32>::max();
    return qint32(std::trunc(lines));
}

qint32 InputInjectorCore::accumulateScroll(double notches, double &remainder)
{
    const double lines = notches * -3.0;
    // Beyond any real wheel: no carrying, only the clamped value.
    if (!std::isfinite(lines) || std::fabs(lines) >= 1.0e9) {
        remainder = 0.0;
        return scrollLines(notches);
    }
    if (lines == 0.0)
        return 0;
    // A change of direction starts afresh.
    if ((lines > 0.0) != (remainder > 0.0))
        remainder = 0.0;
    const double total = remainder + lines;
    const double whole = std::trunc(total);
    remainder = total - whole;
    return qint32(whole);
}

QPointF InputInjectorCore::mapFraction(double x, double y, const QRectF &area, bool clampToArea)
{
    if (!std::isfinite(x))
        x = 0.0;
    if (!std::isfinite(y))
        y = 0.0;
    double px = area.left() + x * area.width();
    double py = area.top() + y * area.height();
    if (clampToArea) {
        // Keep the point on the area's last pixel rather than one past it.
        px = std::clamp(px, area.left(), std::max(area.left(), area.right() - 1.0));
        py = std::clamp(py, area.top(), std::max(area.top(), area.bottom() - 1.0));
    }
    px = std::clamp(px, -kCoordinateLimit, kCoordinateLimit);
    py = std::clamp(py, -kCoordinateLimit, kCoordinateLimit);
    return {px, py};
}

std::optional<QRectF> InputInjectorCore::parseTargetRect(const QVariantMap &args)
{
    const QString keys[] = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                            QStringLiteral("height")};
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const QVariant value = args.value(keys[i]);
        if (!isNumber(value))
            return std::nullopt;
        v[i] = value.toDouble();
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > kCoordinateLimit)
            return std::nullopt;
    }
    if (v[2] <= 0.0 || v[3] <= 0.0)
        return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

QRectF InputInjectorCore::inputArea() const
{
    if (m_targetRect)
        return *m_targetRect;
    const QRectF screen = m_backend->mainScreenRect();
    if (screen.isEmpty())
        return QRectF(0.0, 0.0, kFallbackScreenWidth, kFallbackScreenHeight);
    return screen;
}

QPointF InputInjectorCore::position(const QVariantMap &args) const
{
    return mapFraction(numberArg(args, QStringLiteral("x")), numberArg(args, QStringLiteral("y")),
                       inputArea(), m_targetRect.has_value());
}

MethodResult InputInjectorCore::posted(bool ok) const
{
    if (ok)
        return MethodResult::success();
    return MethodResult::error(kPostFailedCode, QStringLiteral("Event not posted"));
}

MethodResult InputInjectorCore::handle(const MethodCall &call)
{
    const QString &m = call.method;

    // Methods without arguments.
    if (m == u"checkAccessibility")
        return MethodResult::success(m_backend->isTrusted());
    if (m == u"requestAccessibility")
        return MethodResult::success(m_backend->requestTrust());
    if (m == u"clearTargetRect") {
        m_targetRect.reset();
        return MethodResult::success();
    }
    if (m == u"releaseAll")
        return posted(m_backend->releaseAll());

    const bool known = m == u"mouseMove" || m == u"mouseDown" || m == u"mouseUp" || m == u"scroll"
        || m == u"keyDown" || m == u"keyUp" || m == u"cursorVisibility" || m == u"setTargetRect";
    if (!known)
        return MethodResult::notImplemented();

    const std::optional<QVariantMap> maybeArgs = argumentMap(call.arguments);
    if (!maybeArgs)
        return argsMissing();
    const QVariantMap &args = *maybeArgs;

    if (m == u"mouseMove")
        return posted(m_backend->moveTo(position(args)));

    if (m == u"mouseDown" || m == u"mouseUp") {
        const MouseButton button = buttonFor(integerArg(args, QStringLiteral("button")).value_or(0));
        return posted(m_backend->button(position(args), button, m == u"mouseDown"));
    }

    if (m == u"scroll") {
        const qint32 vertical = accumulateScroll(numberArg(args, QStringLiteral("dy")), m_verticalRemainder);
        const qint32 horizontal = accumulateScroll(numberArg(args, QStringLiteral("dx")), m_horizontalRemainder);
        return posted(m_backend->scroll(vertical, horizontal));
    }

    if (m == u"keyDown" || m == u"keyUp") {
        const bool down = m == u"keyDown";
        const std::optional<int> code = KeyCodeTables::resolveKeyCode(
            textArg(args, QStringLiteral("key")), integerArg(args, QStringLiteral("keyCode")));
        if (!code) {
            // Never log the key itself: it may be part of a password.
            qCDebug(lcInjector) << "[InputInjector] unknown key dropped";
            return MethodResult::error(kUnknownKeyCode, QStringLiteral("Unknown key"));
        }
        KeyModifiers modifiers;
        if (down) {
            modifiers.ctrl = boolArg(args, QStringLiteral("ctrl"));
            modifiers.alt = boolArg(args, QStringLiteral("alt"));
            modifiers.shift = boolArg(args, QStringLiteral("shift"));
        }
        return posted(m_backend->key(*code, down, modifiers));
    }

    if (m == u"cursorVisibility")
        return posted(m_backend->setCursorVisible(boolArg(args, QStringLiteral("visible"), true)));

    // setTargetRect
    const std::optional<QRectF> rect = parseTargetRect(args);
    if (!rect)
        return MethodResult::error(kInvalidArgsCode, QStringLiteral("Invalid target rect"));
    m_targetRect = rect;
    return MethodResult::success();
}

} // namespace zuno::runner
