#pragma once

#include <QVariantMap>

#include "Maps/PinAnnotationView.h"

// The pin of the single-position maps and the position picker; its callout shows the title and, once
// the image queue has it, the icon of thumbnailDict on its left.
class MyAnnotationView : public PinAnnotationView {
    Q_OBJECT

public:
    static constexpr QSize kIconSize{32, 32};

    explicit MyAnnotationView(std::shared_ptr<Annotation> annotation = nullptr,
                              const QString &reuseIdentifier = QString(), QWidget *parent = nullptr);

    // The image request of the icon to show in the callout; empty for none.
    QVariantMap thumbnailDict() const { return m_thumbnailDict; }
    void setThumbnailDict(const QVariantMap &thumbnailDict);

    // Puts the icon into the callout once the image queue answers with it; a pin that has one keeps it.
    void layoutSubviews();

    void prepareForReuse() override;
    void didMoveToMap() override;
    void setSelected(bool selected, bool animated = false) override;

private:
    QVariantMap m_thumbnailDict;
};
