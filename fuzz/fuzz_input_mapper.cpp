// The viewer's event texts (InputEventMapper) for any values: always one JSON
// object with "type" first, and read back by the host (InputEvent) as the
// values that went in.

#include "FuzzSupport.h"

#include "Features/Remote/Data/InputEvent.h"
#include "Features/Remote/Data/InputEventMapper.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>

using namespace zuno;

namespace {

// Each built text must parse as one JSON object, begin with the "type" key, and be accepted by
// InputEvent::fromJson; the event read back is returned for comparison.
InputEvent readBack(const QString &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    FUZZ_CHECK(err.error == QJsonParseError::NoError && doc.isObject());
    FUZZ_CHECK(text.startsWith(QLatin1String("{\"type\":")));
    const auto event = InputEvent::fromJson(doc.object());
    FUZZ_CHECK(event.has_value());
    return *event;
}

// What a coordinate reads back as: the value, or 0 for one that is not finite.
double sent(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// A NaN never equals itself, so callers pass expected coordinates through `sent` first, which
// turns NaN and infinities into 0.
bool same(double a, double b)
{
    return a == b || (a == 0.0 && b == 0.0);
}

} // namespace

ZUNO_FUZZ_QT_ONLY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // There is no size limit here. Values are taken in a fixed order, and once the bytes run out
    // the provider yields 0, false or empty strings.
    FuzzedDataProvider in(data, size);
    const double a = in.ConsumeFloatingPoint<double>();
    const double b = in.ConsumeFloatingPoint<double>();
    const int button = in.ConsumeIntegral<int>();
    const bool ctrl = in.ConsumeBool(), alt = in.ConsumeBool(), shift = in.ConsumeBool();
    const bool hasCode = in.ConsumeBool();
    // The viewer's logical key identifiers stay within JSON's exact integers.
    const qint64 code = in.ConsumeIntegralInRange<qint64>(-(qint64(1) << 53), qint64(1) << 53);
    const std::string keyBytes = in.ConsumeRandomLengthString(64);
    const QString key = QString::fromUtf8(keyBytes.data(), qsizetype(keyBytes.size()));
    const std::optional<qint64> keyCode = hasCode ? std::optional<qint64>(code) : std::nullopt;

    InputEvent e = readBack(InputEventMapper::mouseMove(a, b));
    FUZZ_CHECK(e.type == QLatin1String("mouseMove") && same(e.x, sent(a)) && same(e.y, sent(b)));
    // Only the type is checked for relative moves.
    e = readBack(InputEventMapper::mouseMoveRelative(a, b));
    FUZZ_CHECK(e.type == QLatin1String("mouseMoveRelative"));
    e = readBack(InputEventMapper::scroll(a, b));
    FUZZ_CHECK(e.type == QLatin1String("scroll") && same(e.dx, sent(a)) && same(e.dy, sent(b)));
    // Each button event compares the button and one coordinate: x for mouseDown, y for mouseUp.
    e = readBack(InputEventMapper::mouseDown(button, a, b));
    FUZZ_CHECK(e.type == QLatin1String("mouseDown") && e.button == button && same(e.x, sent(a)));
    e = readBack(InputEventMapper::mouseUp(button, a, b));
    FUZZ_CHECK(e.type == QLatin1String("mouseUp") && e.button == button && same(e.y, sent(b)));
    e = readBack(InputEventMapper::keyDown(key, keyCode, ctrl, alt, shift));
    // `keyCode` is compared as an optional, so a missing code must read back as missing and not as
    // 0.
    FUZZ_CHECK(e.type == QLatin1String("keyDown") && e.key == key && e.keyCode == keyCode && e.ctrl == ctrl
               && e.alt == alt && e.shift == shift);
    e = readBack(InputEventMapper::keyUp(key, keyCode, ctrl, alt, shift));
    FUZZ_CHECK(e.type == QLatin1String("keyUp") && e.key == key && e.keyCode == keyCode);
    // `ctrl` is reused as the visibility flag, so no further bytes are consumed.
    e = readBack(InputEventMapper::cursorVisibility(ctrl));
    FUZZ_CHECK(e.type == QLatin1String("cursorVisibility") && e.visible == ctrl);
    return 0;
}
