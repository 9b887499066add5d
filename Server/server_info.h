// The common lists: the tracks and cars that every client with lists has,
// each newcomer's checksums checked against the host's, and the track
// choice, vehicle class and every client's car kept inside what everybody
// can race. A client that fails a check is told why and loses its lists.
// Main thread only.
#pragma once
#include <string>
#include <vector>

namespace server {

enum class RejectKind { NoMatch, Car, Track, Extra };

void server_info_init();
void server_info_free();
// Recomputes the common lists; with a slot (not -1), checks that client
// against the host first. Sends the lists and corrects track, class and cars.
void server_info_update(int slot);
void server_info_reject_client(int slot, RejectKind kind, const std::string& detail,
                               int reason = 4);
int server_info_find_track(const std::string& name);
int server_info_find_car(const std::string& name);
// Vehicle type of a common car from the host's own list; 0 without a host
// or when the host lacks it.
int server_info_car_class(int index);
int server_info_first_car_of_class();
void server_info_check_vehicle_class();
void server_info_force_cars();

const std::vector<std::string>& server_info_common_tracks();
const std::vector<std::string>& server_info_common_cars();
// The type of a car by the host's list, -1 when unknown.
int server_info_type_of(const std::string& car);

// The server's common-list message holds at most this many bytes of names,
// so that it fits one frame.
inline constexpr size_t kCommonListNameBytes = 9900;

}  // namespace server
