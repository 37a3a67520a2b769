#pragma once

#include <QPointer>
#include <QWidget>

#include "DelegatePointer.h"
#include "TextField.h"

class QPushButton;
class SearchBar;

// What a search bar tells while the user searches; every call is optional.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar *) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar *) {}
    virtual bool searchBarShouldEndEditing(SearchBar *) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar *) {}
    // The user changed the text (typing, deleting, the clear button); setText sends nothing.
    virtual void textDidChange(SearchBar *, const QString &) {}
    // Return; the bar stays first responder.
    virtual void searchBarSearchButtonClicked(SearchBar *) {}
    // The cancel button, or Escape while it shows.
    virtual void searchBarCancelButtonClicked(SearchBar *) {}
};

// A search field of 44 points' height on a bar background, with an optional cancel button at its
// right. Its text is null until it is first set or typed, so that callers can tell a text never
// given from an empty one. Editing follows the first-responder rule of its field (Keyboard).
class SearchBar : public QWidget, private TextFieldDelegate {
    Q_OBJECT

public:
    enum BarStyle { BarStyleDefault = 0, BarStyleBlack = 1 };

    explicit SearchBar(QWidget *parent = nullptr);

    SearchBarDelegate *delegate() const;
    // Not owned; a delegate that is also a QObject is forgotten when it is destroyed.
    void setDelegate(SearchBarDelegate *delegate);

    // Null while no text was ever set or typed (or after setText with a null text).
    QString text() const;
    void setText(const QString &text);
    QString placeholder() const;
    void setPlaceholder(const QString &placeholder);

    bool showsCancelButton() const { return m_showsCancelButton; }
    void setShowsCancelButton(bool shows, bool animated = false);

    int barStyle() const { return m_barStyle; }
    void setBarStyle(int style);
    // A clear bar: only the field and the cancel button are drawn.
    bool isBackgroundHidden() const { return m_backgroundHidden; }
    void setBackgroundHidden(bool hidden);

    void setAutocorrection(bool on) { m_field->setAutocorrection(on); }
    void setAutocapitalization(bool on) { m_field->setAutocapitalization(on); }

    // Off: clicks and keys pass the bar by; it keeps how it looks.
    bool isUserInteractionEnabled() const { return m_interactionEnabled; }
    void setUserInteractionEnabled(bool enabled);

    bool becomeFirstResponder() { return m_field->becomeFirstResponder(); }
    bool resignFirstResponder() { return m_field->resignFirstResponder(); }
    bool isFirstResponder() const { return m_field->isFirstResponder(); }

    // Keeps the width (320 when it has none) and takes the bar's height of 44.
    void sizeToFit();
    QSize sizeHint() const override { return {320, 44}; }

    TextField *searchField() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancelButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool textFieldShouldBeginEditing(TextField *) override;
    void textFieldDidBeginEditing(TextField *) override;
    bool textFieldShouldEndEditing(TextField *) override;
    void textFieldDidEndEditing(TextField *) override;
    bool textFieldShouldReturn(TextField *) override;
    void userChangedText(const QString &text);
    void cancelClicked();
    void layoutParts();

    TextField *m_field = nullptr;
    QPushButton *m_cancelButton = nullptr;
    DelegatePointer<SearchBarDelegate> m_delegate;
    bool m_textSet = false;
    bool m_showsCancelButton = false;
    bool m_backgroundHidden = false;
    bool m_interactionEnabled = true;
    int m_barStyle = BarStyleDefault;
};
