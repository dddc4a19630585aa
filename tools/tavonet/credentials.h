// SPDX-License-Identifier: GPL-2.0-or-later
// Credentials for a login: the user name from --user, the password from a file, the
// environment or a prompt without echo; never from the arguments, never printed.
#ifndef TAVONET_TOOLS_TAVONET_CREDENTIALS_H
#define TAVONET_TOOLS_TAVONET_CREDENTIALS_H

#include <string>

namespace tavonet::tool {

// A user name and password in UTF-16, wiped when the object goes.
class Credentials {
 public:
  Credentials() = default;
  Credentials(const std::string& user, std::string password);
  ~Credentials();
  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  Credentials(Credentials&& other) noexcept;
  Credentials& operator=(Credentials&& other) noexcept;

  const std::u16string& User() const { return user_; }
  const std::u16string& Password() const { return password_; }
  const std::string& UserUtf8() const { return userUtf8_; }

 private:
  std::string userUtf8_;
  std::u16string user_;
  std::u16string password_;
};

// The name of the environment variable a password may come from.
constexpr char kPasswordVariable[] = "TAVONET_PASSWORD";

// Reads the password for user: from passwordFile when given (its first line), else from
// $TAVONET_PASSWORD, else from a prompt on the terminal with echo off. Removes
// $TAVONET_PASSWORD from the environment so that no child process inherits it. Throws
// ToolError (kExitCredentials) when none can be had or the file cannot be read.
Credentials ReadCredentials(const std::string& user, const std::string& passwordFile);

// The first line of a password file, without its line end. Throws ToolError when the file
// cannot be read or is empty.
std::string ReadPasswordFile(const std::string& path);

}  // namespace tavonet::tool

#endif  // TAVONET_TOOLS_TAVONET_CREDENTIALS_H
