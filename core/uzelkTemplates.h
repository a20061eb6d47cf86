// The tag language's engine. A template is cut once into its own text and the
// places of its tags; expansion then writes each value into its place as it
// is, so no value is ever read as a tag or as a replacement sequence.
#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/uzelkCommonService.h"

enum class TzelkTagForm { Plain, Ee, Es };

struct TzelkTagPiece {
    // The template's own text, or the tag as written.
    QString Text;
    // Index into the patterns the template was cut with; -1 for text.
    int Tag = -1;
    TzelkTagForm Form = TzelkTagForm::Plain;
};
using TzelkTagPlan = std::vector<TzelkTagPiece>;

// Takes the patterns in order; each tag is found in one form only (inside
// the ee escape when the text holds that form, else the es escape, else
// plain), and only in text no earlier tag took.
TzelkTagPlan CutTemplate(const QString& text, std::span<const QString> patterns, VBRegExp& re);

// value(i) is the value of patterns[i]; none writes the tag as it stands.
// The result is cut at maxLength.
QString FillTemplate(const TzelkTagPlan& plan,
                     const std::function<std::optional<QString>(int)>& value, TzelkTagEscape escape,
                     qsizetype maxLength);

struct TzelkCommon::TagEngine {
    VBRegExp re;
    // Cut templates of each tag set, by text.
    std::array<QHash<QString, TzelkTagPlan>, 4> plans;
};
