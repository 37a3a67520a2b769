#pragma once

// The screen of a compose cell hears of every change of its text.
class ComposeTableViewCellDelegate {
public:
    virtual ~ComposeTableViewCellDelegate() = default;
    virtual void textChanged() = 0;
};
