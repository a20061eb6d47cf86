#include "platform/VisitedUrlStore.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include "platform/WholeFile.h"

// One visit a line: the time as a day count, a tab, the URL; UTF-8.

namespace {

// Blanks around a URL are no part of it: a visit is kept and asked for
// without them.
QString StoredForm(const QString& url) {
    return url.trimmed();
}

}  // namespace

VisitedUrlStore::VisitedUrlStore(QString fileName, int maxEntries)
    : fileName_(std::move(fileName)), maxEntries_(std::max(1, maxEntries)) {
    QFile f(fileName_);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0) continue;
        bool ok = false;
        const double when = line.left(tab).toDouble(&ok);
        const QString url = StoredForm(QString::fromUtf8(line.mid(tab + 1)));
        if (ok && !url.isEmpty()) visits_.insert(url, when);
    }
}

bool VisitedUrlStore::Add(const QString& visited, TDateTime when) {
    const QString url = StoredForm(visited);
    // A line break would split the line; such a text is no URL anyway.
    if (url.isEmpty() || url.contains(u'\n') || url.contains(u'\r')) return true;
    std::lock_guard lock(mutex_);
    visits_.insert(url, when);
    if (visits_.size() > maxEntries_) {
        std::vector<std::pair<TDateTime, QString>> byTime;
        byTime.reserve(static_cast<size_t>(visits_.size()));
        for (auto it = visits_.cbegin(); it != visits_.cend(); ++it)
            byTime.emplace_back(it.value(), it.key());
        std::sort(byTime.begin(), byTime.end());
        const size_t drop = byTime.size() - static_cast<size_t>(maxEntries_);
        for (size_t i = 0; i < drop; ++i)
            visits_.remove(byTime[i].second);
    }
    return save();
}

bool VisitedUrlStore::IsVisited(const QString& url) const {
    std::lock_guard lock(mutex_);
    return visits_.contains(StoredForm(url));
}

int VisitedUrlStore::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(visits_.size());
}

bool VisitedUrlStore::save() const {
    QByteArray out;
    for (auto it = visits_.cbegin(); it != visits_.cend(); ++it)
        out += QByteArray::number(it.value(), 'f', 8) + '\t' + it.key().toUtf8() + '\n';
    return !SaveWholeFile(fileName_, out);
}
