#pragma once
// Alerts over the game: a title, a message, a cancel button (index 0) and an optional other
// button (index 1). The presenter tells the alert's delegate which button was pressed. On
// this platform alerts are logged and nobody presses a button.
#include <string>

class AlertDelegate {
public:
    virtual ~AlertDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(int alert, int buttonIndex) = 0;
};

struct AlertRequest {
    std::string title;
    std::string message;
    std::string cancelButton;
    // Empty: no other button.
    std::string otherButton;
    AlertDelegate* delegate = nullptr;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert; returns its id (never 0).
    virtual int Show(const AlertRequest& request) = 0;
};

class LinuxAlertPresenter : public AlertPresenter {
public:
    int Show(const AlertRequest& request) override;
};

// The presenter in use (this platform's unless replaced; null restores it).
AlertPresenter* GetAlertPresenter();
void SetAlertPresenter(AlertPresenter* presenter);
