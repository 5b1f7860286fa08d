/*
 * Builds the root reference from the connection's queue and URL prefix plus the Auth's shared
 * state; other references derive from it.
 */
#include "platform/cloud/database.h"

#include "platform/cloud/auth.h"
#include "platform/cloud/connection.h"

namespace platform::cloud {

Database::Database(Connection& connection, Auth& auth)
    : root_(connection.queue_, auth.state_, std::string(), connection.url_.pathPrefix, true) {}

DatabaseReference Database::reference(std::string_view path) const {
  return root_.child(path);
}

}  // namespace platform::cloud
