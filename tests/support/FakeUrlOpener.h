// An opener that records what it was asked to open.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/UrlOpener.h"

class FakeUrlOpener : public UrlOpener {
public:
    bool OpenUrl(const QString& url) override {
        opened << url;
        return true;
    }
    QStringList opened;
};
