#pragma once
// The settings window's card of the signed-in account: which address is signed in, a
// password-reset e-mail on request, and the sign-out after a confirmation. A sign-out goes through
// the settings' account operations and then asks the application for the sign-in window
// (AppEvents::presentSignInRequested). The settings window shows the card while an account
// session is saved. Main thread.

#include <qcoro/qcorotask.h>

#include <QFrame>
#include <QPointer>
#include <optional>
#include <string>

#include "app/account/kestro_auth_client.h"

class QLabel;
class QMessageBox;
class QPushButton;

namespace kestro {

class AppSettings;
class CardSymbolView;
class SettingsAccountOperations;

class AccountSection final : public QFrame {
  Q_OBJECT

 public:
  static constexpr const char* kSupportAddress = "support@kestro.app";

  // `client` sends the password-reset request (KestroAuthClient::defaultClient() in the
  // application).
  AccountSection(AppSettings& settings, SettingsAccountOperations& account, KestroAuthClient client,
                 QWidget* parent = nullptr);

  bool sendingReset() const { return sendingReset_; }
  const std::optional<std::string>& notice() const { return notice_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  // The sign-out confirmation while it is open, else none.
  QMessageBox* signOutConfirmation() const;

  // "Change password…": a reset link to the signed-in address.
  void sendPasswordReset();
  // "Sign out": opens the confirmation.
  void confirmSignOut();

 signals:
  // The sign-out the confirmation started has ended and the sign-in window was asked for.
  void signedOut();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  QCoro::Task<> resetWork(std::string email);
  static QCoro::Task<> signOut(SettingsAccountOperations* account, QPointer<AccountSection> card);

  AppSettings& settings_;
  SettingsAccountOperations& account_;
  KestroAuthClient client_;
  bool sendingReset_ = false;
  std::optional<std::string> notice_;
  std::optional<std::string> errorMessage_;

  QLabel* email_ = nullptr;
  QPushButton* changePassword_ = nullptr;
  QPushButton* signOut_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* noticeRow_ = nullptr;
  QLabel* noticeText_ = nullptr;
  QWidget* errorRow_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPointer<QMessageBox> confirmation_;
};

}  // namespace kestro
