/*
 * Matches a method and path against patterns in the order they were added. Both are split into
 * '/'-separated segments, and "{name}" segments capture one non-empty value each.
 */
#include "Router.h"

namespace {
// "/a/b" gives ["a","b"], "/a/" gives ["a",""] and "/" gives [""]; only the leading empty segment
// is dropped.
QStringList splitPath(const QString &path)
{
    // Keep empty segments: "/a//b" must not match "/a/b" nor a "{x}" segment.
    QStringList parts = path.split(u'/');
    if (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    return parts;
}
} // namespace

void Router::add(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.append(Route{method, pattern, splitPath(pattern), std::move(handler)});
}

Router::Match Router::match(const QByteArray &method, const QString &path) const
{
    const QStringList segments = splitPath(path);
    Match result;
    // The first route matching both path and method wins. A path match with another method only
    // marks WrongMethod, records that pattern and keeps looking, so a later route with the right
    // method still wins.
    for (const Route &route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QHash<QString, QString> args;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i) {
            const QString &want = route.segments.at(i);
            if (want.startsWith(u'{') && want.endsWith(u'}')) {
                // An empty segment never fills a placeholder, so "/api/remote/sessions//refresh"
                // fails "{id}".
                if (segments.at(i).isEmpty())
                    ok = false;
                else
                    args.insert(want.mid(1, want.size() - 2), segments.at(i));
            } else {
                ok = (want == segments.at(i));
            }
        }
        if (!ok)
            continue;
        if (route.method != method) {
            result.kind = Match::WrongMethod;
            result.pattern = route.pattern;
            continue;
        }
        result.kind = Match::Found;
        result.handler = &route.handler;
        result.pattern = route.pattern;
        result.args = std::move(args);
        return result;
    }
    return result;
}
