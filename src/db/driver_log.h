#pragma once
// The MongoDB driver's messages go to the service's log, at the level the driver gives them
// (critical as error; debug and trace dropped), never raw to standard output. Called once at
// the start of main, before anything uses the driver.
namespace db {

void SendDriverLogToServiceLog();

}  // namespace db
