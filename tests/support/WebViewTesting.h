// Drives a page of the web view from a test: what its scripts give, where its
// links are, and the widget that takes the view's mouse input.
#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser/uzelkYpLikeView.h"
#include "tests/support/EventLoop.h"

// What the script gives, once the page has answered.
inline QVariant RunPageScript(QWebEnginePage* page, const QString& script) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    ProcessEventsUntil([&] { return done; }, 120000);
    return result;
}

// The middle of the page's link with that text, in the view, scrolled into
// view first when asked; (-1, -1) when there is none.
inline QPoint PageLinkCentre(QWebEnginePage* page, const QString& text, bool scrollIntoView) {
    const QVariantList xy =
        RunPageScript(page, QStringLiteral("(() => { const a = [...document.links].find(l => "
                                           "l.textContent == '%1'); if (!a) return []; %2"
                                           "const r = a.getBoundingClientRect();"
                                           " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                                .arg(text, scrollIntoView ? QStringLiteral("a.scrollIntoView(); ")
                                                          : QString()))
            .toList();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
}

// The engine's child widget, where the view's mouse input arrives.
inline QWidget* ViewInput(QWebEngineView& view) {
    return view.focusProxy() ? view.focusProxy() : &view;
}

// The view shows its own page, loaded and not being left.
inline bool ShowsOwnPage(TzelkYpLikeView& view) {
    return !view.page()->isLoading() &&
           view.url().matches(view.Page().OwnPage, QUrl::RemoveQuery | QUrl::RemoveFragment);
}
