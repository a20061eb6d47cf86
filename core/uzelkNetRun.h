// The data of one refresh run, shared by the engine's source files only.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

#include "core/uzelkCommon.h"
#include "core/uzelkNet.h"
#include "platform/VBRegExp.h"

// What a tip (host:port, an IPv6 literal in brackets) keeps unencoded in a
// URL; the directory host is sent the same way.
inline constexpr QByteArrayView kIndexTipKeeps = ".-:[]";

struct TzelkNetRun {
    struct Directory {
        const TzelkYpItem* source = nullptr;  // compared by the finish step, never read
        std::unique_ptr<TzelkYpItem> yp;
    };
    std::vector<Directory> directories;

    // What the run reads of the settings and of the engine.
    TzelkFavoriteList favorites;
    QString ptn2ch;
    bool rankUpOrDown2None = false;
    bool logRankUp = false;
    int logRangeHour = 0;
    bool localChInfo = false;
    QString localChInfoAddr;
    bool visit = false;
    QString proxy;
    QString timeout;
    bool unique = true;
    bool firstPassDone = false;
    bool manual = false;
    bool canDMS = true;
    int pcrawCreateTimer = 1000;
    int generation = 0;

    // The worker's own.
    const std::atomic<bool>* stop = nullptr;
    VBRegExp regExp;
    std::unique_ptr<TzelkScriptEngine> script;
    QString scriptStdout;
    QString scriptStderr;
    QStringList scriptStdin;
    QString text;  // the index text being parsed; its storage serves every directory
    // The rules made ready, handed from run to run while the rules stay the same.
    std::unique_ptr<TzelkFavoritePlan> plan;

    // What the run gives back.
    TzelkChList relayList;
    TzelkChList merged;
    TzelkChList mergedLog;
    bool mergedReady = false;
    TzelkNetPrepare prepare;
    std::unique_ptr<TzelkNetPrepared> prepared;  // made of merged and mergedLog
    bool completed = false;

    // The previous run with the lists its finish step replaced; freed by
    // this run's body.
    std::unique_ptr<TzelkNetRun> retired;
};
