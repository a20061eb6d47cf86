/*
 * Copies and compares directory entries. AssignSettings copies a directory's configured fields,
 * its update state and the Unique flag of its three channel lists, but not the lists' contents.
 * Assign also copies the three lists and then runs the base class's own assignment. The list side
 * creates new items of the directory type and finds entries either by exact URL or by URL after
 * EmptyPathAsRoot.
 */
#include "core/uzelkCommon.h"

// ---- TzelkYpItem / TzelkYpList

TzelkYpItem::TzelkYpItem() = default;

void TzelkYpItem::SetUnique(bool unique) {
    ChList.Unique = unique;
    ChListLog.Unique = unique;
    ChListPrev.Unique = unique;
}

void TzelkYpItem::AssignSettings(const TzelkYpItem& s) {
    // Self-assignment returns at once, so a directory copied onto itself is left untouched.
    if (&s == this) return;
    Host = s.Host;
    Title = s.Title;
    Url = s.Url;
    Enabled = s.Enabled;
    ChType = s.ChType;
    Bitrate = s.Bitrate;
    Utf2Sjis = s.Utf2Sjis;
    Script = s.Script;
    ChatURLFix = s.ChatURLFix;
    PCRawChName = s.PCRawChName;
    PCRawChIP = s.PCRawChIP;
    NoNotify2 = s.NoNotify2;
    PCRawHandle = s.PCRawHandle;
    PCRawUpdateTime = s.PCRawUpdateTime;
    PCRawLastError = s.PCRawLastError;
    LastUpdate = s.LastUpdate;
    UpdateCount = s.UpdateCount;
    // The copy filters as the source's lists do.
    ChList.Unique = s.ChList.Unique;
    ChListLog.Unique = s.ChListLog.Unique;
    ChListPrev.Unique = s.ChListPrev.Unique;
}

void TzelkYpItem::Assign(const TzelkDataItem& source) {
    // The cast gives null for a source of another item type; then only the base part is copied by
    // the call below.
    const auto* s = dynamic_cast<const TzelkYpItem*>(&source);
    if (s && s != this) {
        AssignSettings(*s);
        ChList.Assign(s->ChList);
        ChListLog.Assign(s->ChListLog);
        ChListPrev.Assign(s->ChListPrev);
    }
    TzelkDataItem::Assign(source);
}

std::unique_ptr<TzelkDataItem> TzelkYpList::CreateItem() const {
    return std::make_unique<TzelkYpItem>();
}

int TzelkYpList::IndexOfUrl(const QString& url) const {
    for (int i = 0; i < GetCount(); ++i)
        if (GetItem(i)->Url == url) return i;
    return -1;
}

// Checks each entry against every earlier one, so the pair returned has the smallest later index.
// With URLs X, Y, X the result is (0, 2); with no repeat it is nullopt.
std::optional<std::pair<int, int>> TzelkYpList::FirstRepeatedUrl() const {
    for (int later = 1; later < GetCount(); ++later) {
        const QString url = EmptyPathAsRoot(GetItem(later)->Url);
        for (int earlier = 0; earlier < later; ++earlier)
            if (EmptyPathAsRoot(GetItem(earlier)->Url) == url) return std::pair(earlier, later);
    }
    return std::nullopt;
}
