/*
 * Keeps a vector of owned items, each pointing back to its list through Owner. Add and takeItems
 * set Owner, Extract clears it, and each index access goes through checkIndex, which throws
 * std::out_of_range. Copying runs Accept, CreateItem and each item's Assign, where a derived list
 * picks its item type and filter.
 */
#include "core/uzelkCommon.h"

#include <algorithm>
#include <stdexcept>
#include <string>

// ---- TzelkDataItem / TzelkDataList

void TzelkDataItem::Assign(const TzelkDataItem&) {}

void TzelkDataList::checkIndex(int index) const {
    // Valid indices run from 0 to GetCount() - 1; anything else throws with the index in the
    // message.
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

int TzelkDataList::Add(std::unique_ptr<TzelkDataItem> item) {
    item->Owner = this;
    items_.push_back(std::move(item));
    // Returns the new item's index; the item must not be null, since Owner is set before the push.
    return GetCount() - 1;
}

TzelkDataItem* TzelkDataList::GetItem(int index) const {
    checkIndex(index);
    return items_[static_cast<size_t>(index)].get();
}

int TzelkDataList::IndexOf(const TzelkDataItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TzelkDataList::Delete(int index) {
    // The extracted item is destroyed when the returned pointer is dropped.
    Extract(index);
}

std::unique_ptr<TzelkDataItem> TzelkDataList::Extract(int index) {
    checkIndex(index);
    auto item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    item->Owner = nullptr;
    return item;
}

void TzelkDataList::Exchange(int a, int b) {
    checkIndex(a);
    checkIndex(b);
    // Only ownership is swapped; both items stay in this list, so their Owner stays right.
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TzelkDataList::DeleteIf(const std::function<bool(const TzelkDataItem&)>& pred) {
    std::erase_if(items_, [&](const std::unique_ptr<TzelkDataItem>& item) { return pred(*item); });
}

void TzelkDataList::takeItems(TzelkDataList& source) {
    if (&source == this) return;
    items_ = std::move(source.items_);
    // Clearing leaves the source an empty, usable list whatever state the move left it in.
    source.items_.clear();
    for (const auto& item : items_)
        item->Owner = this;
}

void TzelkDataList::Clear() {
    items_.clear();
}

std::unique_ptr<TzelkDataItem> TzelkDataList::CreateItem() const {
    return std::make_unique<TzelkDataItem>();
}

bool TzelkDataList::Accept(const TzelkDataItem&) const {
    return true;
}

void TzelkDataList::Assign(const TzelkDataList& source) {
    if (&source == this) return;
    // Self-assignment returns first, since Clear would otherwise empty the source before the copy.
    Clear();
    AddFrom(source);
}

void TzelkDataList::AddFrom(const TzelkDataList& source) {
    // Counted up front: adding from itself copies each item once.
    const int n = source.GetCount();
    for (int i = 0; i < n; ++i) {
        const TzelkDataItem& src = *source.GetItem(i);
        if (!Accept(src)) continue;
        auto copy = CreateItem();
        copy->Assign(src);
        Add(std::move(copy));
    }
}
