#pragma once

#include "UI/TableViewCell.h"

class QLabel;

// The two-line row of a found place (or a place of the search history): its name above its country
// and region.
class LocationsSearchTableViewCell : public TableViewCell {
    Q_OBJECT

public:
    static constexpr const char *kReuseIdentifier = "MainSearchCell";

    explicit LocationsSearchTableViewCell(QWidget *parent = nullptr);

    QLabel *locationName() const { return m_locationName; }
    QLabel *locationCountry() const { return m_locationCountry; }

    // Fills the labels from the model's place result at the row.
    void initCell(int row);

protected:
    void layoutSubviews() override;

private:
    QLabel *m_locationName = nullptr;
    QLabel *m_locationCountry = nullptr;
};
