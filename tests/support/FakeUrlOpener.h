// An opener that records what it was asked to open.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/UrlOpener.h"

class FakeUrlOpener : public UrlOpener {
public:
    std::optional<QString> OpenUrl(const QString& url) override {
        opened << url;
        return failure;
    }
    QStringList opened;
    // What every opening tells; none: they all open.
    std::optional<QString> failure;
};
