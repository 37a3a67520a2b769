#pragma once

#include <QWidget>

// A row of dots, one a page, the current one bright: where a paged view stands among its pages.
// It shows nothing for a single page, and takes no presses.
class PageControl final : public QWidget {
    Q_OBJECT

public:
    explicit PageControl(QWidget *parent = nullptr);

    int numberOfPages() const { return m_numberOfPages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_currentPage; }
    // Kept within the pages.
    void setCurrentPage(int page);

    static constexpr int DotSize = 7;
    static constexpr int DotSpacing = 9;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_numberOfPages = 0;
    int m_currentPage = 0;
};
