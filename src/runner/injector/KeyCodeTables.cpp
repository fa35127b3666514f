#include "KeyCodeTables.h"

namespace zuno::runner {

const QHash<QString, int> &KeyCodeTables::singleCharMap()
{
    static const QHash<QString, int> map{
        {QStringLiteral("a"), 0},  {QStringLiteral("b"), 11}, {QStringLiteral("c"), 8},
        {QStringLiteral("d"), 2},  {QStringLiteral("e"), 14}, {QStringLiteral("f"), 3},
        {QStringLiteral("g"), 5},  {QStringLiteral("h"), 4},  {QStringLiteral("i"), 34},
        {QStringLiteral("j"), 38}, {QStringLiteral("k"), 40}, {QStringLiteral("l"), 37},
        {QStringLiteral("m"), 46}, {QStringLiteral("n"), 45}, {QStringLiteral("o"), 31},
        {QStringLiteral("p"), 35}, {QStringLiteral("q"), 12}, {QStringLiteral("r"), 15},
        {QStringLiteral("s"), 1},  {QStringLiteral("t"), 17}, {QStringLiteral("u"), 32},
        {QStringLiteral("v"), 9},  {QStringLiteral("w"), 13}, {QStringLiteral("x"), 7},
        {QStringLiteral("y"), 16}, {QStringLiteral("z"), 6},

        {QStringLiteral("0"), 29}, {QStringLiteral("1"), 18}, {QStringLiteral("2"), 19},
        {QStringLiteral("3"), 20}, {QStringLiteral("4"), 21}, {QStringLiteral("5"), 23},
        {QStringLiteral("6"), 22}, {QStringLiteral("7"), 26}, {QStringLiteral("8"), 28},
        {QStringLiteral("9"), 25},

        {QStringLiteral(" "), 49},  {QStringLiteral("."), 47}, {QStringLiteral(","), 43},
        {QStringLiteral("/"), 44},  {QStringLiteral(";"), 41}, {QStringLiteral("'"), 39},
        {QStringLiteral("["), 33},  {QStringLiteral("]"), 30}, {QStringLiteral("\\"), 42},
        {QStringLiteral("`"), 50},  {QStringLiteral("-"), 27}, {QStringLiteral("="), 24},
    };
    return map;
}

const QHash<QString, int> &KeyCodeTables::namedKeyMap()
{
    static const QHash<QString, int> map{
        {QStringLiteral("enter"), 36},
        {QStringLiteral("return"), 36},
        {QStringLiteral("numpad enter"), 36},
        {QStringLiteral("tab"), 48},
        {QStringLiteral("backspace"), 51},
        {QStringLiteral("delete"), 117},
        {QStringLiteral("escape"), 53},
        {QStringLiteral("shift left"), 56},
        {QStringLiteral("shift right"), 60},
        {QStringLiteral("shift"), 56},
        {QStringLiteral("control left"), 59},
        {QStringLiteral("control right"), 62},
        {QStringLiteral("control"), 59},
        {QStringLiteral("alt left"), 58},
        {QStringLiteral("alt right"), 61},
        {QStringLiteral("alt"), 58},
        {QStringLiteral("meta left"), 55},
        {QStringLiteral("meta right"), 54},
        {QStringLiteral("caps lock"), 57},
        {QStringLiteral("arrow up"), 126},
        {QStringLiteral("arrow down"), 125},
        {QStringLiteral("arrow left"), 123},
        {QStringLiteral("arrow right"), 124},
        {QStringLiteral("home"), 115},
        {QStringLiteral("end"), 119},
        {QStringLiteral("page up"), 116},
        {QStringLiteral("page down"), 121},
        {QStringLiteral("f1"), 122},
        {QStringLiteral("f2"), 120},
        {QStringLiteral("f3"), 99},
        {QStringLiteral("f4"), 118},
        {QStringLiteral("f5"), 96},
        {QStringLiteral("f6"), 97},
        {QStringLiteral("f7"), 98},
        {QStringLiteral("f8"), 100},
        {QStringLiteral("f9"), 101},
        {QStringLiteral("f10"), 109},
        {QStringLiteral("f11"), 103},
        {QStringLiteral("f12"), 111},
    };
    return map;
}

const QHash<qint64, int> &KeyCodeTables::fallbackKeyMap()
{
    static const QHash<qint64, int> map{
        {0x100070028LL, 36},
        {0x100070025LL, 36},
        {0x100070029LL, 53},
        {0x10007002aLL, 51},
        {0x10007002bLL, 48},
        {0x100070040LL, 123},
        {0x100070041LL, 126},
        {0x100070042LL, 124},
        {0x100070043LL, 125},
    };
    return map;
}

std::optional<int> KeyCodeTables::resolveKeyCode(const QString &key, std::optional<qint64> keyCode)
{
    const QString lower = key.toLower();
    if (key.size() == 1) {
        const auto it = singleCharMap().constFind(lower);
        if (it != singleCharMap().constEnd())
            return it.value();
    }
    const auto named = namedKeyMap().constFind(lower);
    if (named != namedKeyMap().constEnd())
        return named.value();
    if (!keyCode)
        return std::nullopt;
    const auto fallback = fallbackKeyMap().constFind(*keyCode);
    if (fallback != fallbackKeyMap().constEnd())
        return fallback.value();
    return std::nullopt;
}

} // namespace zuno::runner
