// The method table: one row per API method. The access check, the call
// entry, the scoped path and the dispatcher all read these rows; nothing else
// lists the methods.

#include "vz-api/method_table.h"

#include <algorithm>
#include <array>

namespace vz::api {
namespace {

using S = ScopedClass;
using R = Route;

constexpr MethodRow row(std::string_view name, std::uint8_t level, bool app_only, bool guest,
                        bool restored_open, ScopedClass scoped, bool outbox, Route route) {
    return MethodRow{name, level, app_only, guest, restored_open, scoped, outbox, route};
}

// Columns: name, level, app-only, guest list, open while restored, scoped
// class, outbox, route.
constexpr std::array<MethodRow, kMethodCount> kRows{{
    // Level 0, any connection (13).
    row("status", 0, false, true, false, S::Lists, false, R::Own),
    row("platform", 0, false, true, false, S::PassThrough, false, R::Own),
    row("library.identity", 0, false, true, true, S::PassThrough, false, R::Own),
    row("revision", 0, false, true, false, S::PassThrough, false, R::Own),
    row("settings", 0, false, false, false, S::PassThrough, false, R::Own),
    row("settings.set", 0, false, false, false, S::PassThrough, false, R::Own),
    row("covers.display", 0, false, true, false, S::PassThrough, false, R::Own),
    row("me", 0, false, true, false, S::Personal, false, R::Me),
    row("me.plays", 0, false, true, false, S::Personal, false, R::Me),
    row("listener", 0, false, true, false, S::PassThrough, false, R::Access),
    row("listener.choose", 0, false, true, false, S::PassThrough, false, R::Access),
    row("listener.leave", 0, false, true, false, S::PassThrough, false, R::Access),
    row("listener.touch", 0, false, true, false, S::PassThrough, false, R::Access),
    // Level 0, app-only (20).
    row("listener.manage", 0, true, false, false, S::PassThrough, false, R::Access),
    row("copies.check", 0, true, false, false, S::PassThrough, false, R::Single),
    row("people.pin", 0, true, false, false, S::PassThrough, false, R::Access),
    row("invite.device_make", 0, true, false, false, S::PassThrough, false, R::Access),
    row("invite.device_waiting", 0, true, false, false, S::PassThrough, false, R::Access),
    row("invite.device_allow", 0, true, false, false, S::PassThrough, false, R::Access),
    row("invite.device_refuse", 0, true, false, false, S::PassThrough, false, R::Access),
    row("invite.device_revoke", 0, true, false, false, S::PassThrough, false, R::Access),
    row("invite.device_show_again", 0, true, false, false, S::PassThrough, false, R::Access),
    row("me.card.set", 0, true, false, false, S::PassThrough, false, R::Access),
    row("devices.add", 0, true, false, false, S::PassThrough, false, R::Access),
    row("group.devices", 0, true, false, false, S::PassThrough, false, R::Own),
    row("devices.rename", 0, true, false, false, S::PassThrough, false, R::Access),
    row("devices.revoke", 0, true, false, true, S::PassThrough, false, R::Access),
    row("devices.remember", 0, true, false, false, S::PassThrough, false, R::Access),
    row("devices.added_since", 0, true, false, false, S::PassThrough, false, R::Access),
    row("sharing.reach", 0, true, false, false, S::PassThrough, false, R::Sharing),
    row("notices.list", 0, true, false, false, S::PassThrough, false, R::Access),
    row("notices.seen", 0, true, false, false, S::PassThrough, false, R::Access),
    row("follow.mine", 0, true, false, false, S::PassThrough, false, R::Access),
    // Level 1, any connection (90).
    row("albums", 1, false, true, false, S::Lists, false, R::Own),
    row("album", 1, false, true, false, S::Item, false, R::Own),
    row("file.detail", 1, false, true, false, S::Item, false, R::Own),
    row("track.meta", 1, false, true, false, S::Item, false, R::Own),
    row("tracks.list", 1, false, true, false, S::Lists, false, R::Own),
    row("library.ls", 1, false, true, false, S::Item, false, R::Own),
    row("art", 1, false, true, false, S::Item, false, R::Own),
    row("shelf.albums", 1, false, true, false, S::Lists, false, R::Own),
    row("shelf.album", 1, false, true, false, S::Item, false, R::Own),
    row("shelf.find", 1, false, true, false, S::Item, false, R::Own),
    row("shelf.package", 1, false, true, false, S::Item, false, R::Own),
    row("shelf.case", 1, false, true, false, S::Item, false, R::Own),
    row("shelf.editions", 1, false, true, false, S::Item, false, R::Own),
    row("own.photos", 1, false, false, false, S::Item, false, R::Own),
    row("great78.label", 1, false, false, false, S::Great78, false, R::Own),
    row("album.editions", 1, false, true, false, S::Item, false, R::Own),
    row("edition.art", 1, false, true, false, S::Item, false, R::Own),
    row("edition.region", 1, false, true, false, S::PassThrough, false, R::Own),
    row("scans", 1, false, false, false, S::Item, false, R::Own),
    row("scan", 1, false, false, false, S::Item, false, R::Own),
    row("loudness.gain", 1, false, true, false, S::Item, false, R::Own),
    row("disc.engraving", 1, false, true, false, S::Item, false, R::Own),
    row("lyrics", 1, false, true, false, S::Item, false, R::Own),
    row("great78.status", 1, false, false, false, S::Great78, false, R::Own),
    row("great78.kept", 1, false, false, false, S::Great78, false, R::Own),
    row("great78.lyrics", 1, false, false, false, S::Great78, false, R::Own),
    row("great78.search", 1, false, false, false, S::Great78, false, R::Own),
    row("great78.facets", 1, false, false, false, S::Great78, false, R::Own),
    row("great78.facet", 1, false, false, false, S::Great78, false, R::Own),
    row("great78.list", 1, false, false, false, S::Great78, false, R::Own),
    row("great78.disc", 1, false, false, false, S::Great78, false, R::Own),
    row("files.rank", 1, false, true, false, S::Item, false, R::Own),
    row("files.lengths", 1, false, true, false, S::Item, false, R::Own),
    row("file.picture", 1, false, true, false, S::Item, false, R::Own),
    row("search", 1, false, true, false, S::Lists, false, R::Own),
    row("search.lyrics", 1, false, false, false, S::Lists, false, R::Own),
    row("search.lyrics.status", 1, false, false, false, S::PassThrough, false, R::Own),
    row("browse.facets", 1, false, true, false, S::Lists, false, R::Own),
    row("browse.items", 1, false, true, false, S::Lists, false, R::Own),
    row("browse.songs", 1, false, true, false, S::Lists, false, R::Own),
    row("charts.status", 1, false, false, false, S::Lists, false, R::Charts),
    row("charts.song", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.artist", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.week", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.span", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.facets", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.peaks", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.years", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.hits", 1, false, false, false, S::Charts, false, R::Charts),
    row("charts.search", 1, false, false, false, S::Charts, false, R::Charts),
    row("player.capabilities", 1, false, true, false, S::PassThrough, false, R::Player),
    row("player.socket", 1, false, true, false, S::PassThrough, false, R::Player),
    row("player.time", 1, false, true, false, S::PassThrough, false, R::Player),
    row("player.state", 1, false, true, false, S::PlayerState, false, R::Player),
    row("player.buffer", 1, false, true, false, S::PlayerState, false, R::Player),
    row("me.stars", 1, false, true, false, S::Personal, false, R::Me),
    row("me.star", 1, false, true, false, S::Personal, false, R::Me),
    row("me.marks", 1, false, true, false, S::Personal, false, R::Me),
    row("me.mark", 1, false, true, false, S::Personal, true, R::Me),
    row("me.marks_import", 1, false, false, false, S::Personal, false, R::Me),
    row("me.resume", 1, false, true, false, S::Personal, false, R::Me),
    row("me.resume_set", 1, false, true, false, S::Personal, false, R::Me),
    row("me.resume_import", 1, false, false, false, S::Personal, false, R::Me),
    row("playlists.list", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.get", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.create", 1, false, true, false, S::Personal, true, R::Playlists),
    row("playlists.add", 1, false, true, false, S::Personal, true, R::Playlists),
    row("playlists.remove", 1, false, true, false, S::Personal, true, R::Playlists),
    row("playlists.unremove", 1, false, true, false, S::Personal, true, R::Playlists),
    row("playlists.move", 1, false, true, false, S::Personal, true, R::Playlists),
    row("playlists.rename", 1, false, true, false, S::Personal, true, R::Playlists),
    row("playlists.delete", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.undelete", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.pin", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.import", 1, false, false, false, S::Personal, false, R::Playlists),
    row("playlists.export", 1, false, false, false, S::Personal, false, R::Playlists),
    row("playlists.save_view", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.freeze", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.mixtape", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.frame", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.note", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.side", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.refill", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.seal", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.copy", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.tracks", 1, false, true, false, S::Personal, false, R::Playlists),
    row("playlists.sharing", 1, false, false, false, S::Personal, false, R::Playlists),
    row("playlists.share", 1, false, false, false, S::Personal, false, R::Playlists),
    row("me.recent", 1, false, true, false, S::Personal, false, R::Single),
    row("explicit.status", 1, false, false, false, S::Item, false, R::Own),
    // Level 1, app-only (15).
    row("copies.play", 1, true, false, false, S::Personal, false, R::Copies),
    row("copies.star", 1, true, false, false, S::Personal, false, R::Copies),
    row("copies.resume", 1, true, false, false, S::Personal, false, R::Copies),
    row("outbox.apply", 1, true, false, false, S::PassThrough, false, R::Single),
    row("outbox.keep", 1, true, false, false, S::PassThrough, false, R::Own),
    row("outbox.pending", 1, true, false, false, S::PassThrough, false, R::Own),
    row("outbox.done", 1, true, false, false, S::PassThrough, false, R::Own),
    row("outbox.dismiss", 1, true, false, false, S::PassThrough, false, R::Own),
    row("outbox.forget", 1, true, false, false, S::PassThrough, false, R::Own),
    row("people.app_password", 1, true, false, false, S::PassThrough, false, R::Access),
    row("people.app_password_revoke", 1, true, false, false, S::PassThrough, false, R::Access),
    row("locked.ask", 1, true, false, false, S::PassThrough, false, R::Access),
    row("locked.answer", 1, true, false, false, S::PassThrough, false, R::Access),
    row("locked.pin", 1, true, false, false, S::PassThrough, false, R::Access),
    row("group.tracks", 1, true, false, false, S::Lists, false, R::Own),
    // Level 2, app-only (1).
    row("copies.plan", 2, true, false, false, S::PassThrough, false, R::Single),
    // Level 3, any connection (16).
    row("player.queue", 3, false, true, false, S::Item, false, R::Player),
    row("player.edit", 3, false, true, false, S::Item, false, R::Player),
    row("player.compare", 3, false, false, false, S::Item, false, R::Player),
    row("player.play", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.pause", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.toggle", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.seek", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.next", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.prev", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.choose", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.stop", 3, false, true, false, S::PassThrough, false, R::Player),
    row("player.sound78", 3, false, false, false, S::PassThrough, false, R::Player),
    row("player.modes", 3, false, false, false, S::PassThrough, false, R::Player),
    row("player.output", 3, false, false, false, S::PassThrough, false, R::Player),
    row("player.leveling", 3, false, false, false, S::PassThrough, false, R::Player),
    row("player.crossfade", 3, false, false, false, S::PassThrough, false, R::Player),
    // Level 4, app-only (77).
    row("review.left", 4, true, false, false, S::None, false, R::Own),
    row("changes.since", 4, true, false, false, S::None, false, R::Single),
    row("changes.seen", 4, true, false, false, S::None, false, R::Single),
    row("review.decide_subject", 4, true, false, false, S::None, false, R::Own),
    row("review.buckets", 4, true, false, false, S::None, false, R::Own),
    row("review.queue", 4, true, false, false, S::None, false, R::Single),
    row("review.proposal", 4, true, false, false, S::None, false, R::Single),
    row("review.look", 4, true, false, false, S::None, false, R::Single),
    row("review.questions", 4, true, false, false, S::None, false, R::Single),
    row("review.use_library", 4, true, false, false, S::None, false, R::Single),
    row("review.undo_library", 4, true, false, false, S::None, false, R::Single),
    row("review.exact", 4, true, false, false, S::None, false, R::Single),
    row("review.mirrors", 4, true, false, false, S::None, false, R::Single),
    row("review.mirror_swap", 4, true, false, false, S::None, false, R::Single),
    row("review.undo_line", 4, true, false, false, S::None, false, R::Single),
    row("review.decide_list", 4, true, false, false, S::None, false, R::Single),
    row("review.scope", 4, true, false, false, S::None, false, R::Single),
    row("review.decide_scope", 4, true, false, false, S::None, false, R::Single),
    row("review.rule_draft", 4, true, false, false, S::None, false, R::Single),
    row("review.history", 4, true, false, false, S::None, false, R::Own),
    row("review.batch", 4, true, false, false, S::None, false, R::Own),
    row("review.undo_one", 4, true, false, false, S::None, false, R::Own),
    row("review.undo", 4, true, false, false, S::None, false, R::Own),
    row("explicit.mark", 4, true, false, false, S::None, false, R::Single),
    row("explicit.list", 4, true, false, false, S::None, false, R::Single),
    row("explicit.of", 4, true, false, false, S::None, false, R::Own),
    row("artist.view", 4, true, false, false, S::None, false, R::Single),
    row("artist.approve", 4, true, false, false, S::None, false, R::Single),
    row("library.health", 4, true, false, false, S::None, false, R::Own),
    row("track.edit", 4, true, false, false, S::None, false, R::Own),
    row("tracks.preview_edit", 4, true, false, false, S::None, false, R::Own),
    row("tracks.edit", 4, true, false, false, S::None, false, R::Own),
    row("tracks.leave_out", 4, true, false, false, S::None, false, R::Own),
    row("tracks.keep_best", 4, true, false, false, S::None, false, R::Own),
    row("tracks.look_up", 4, true, false, false, S::None, false, R::Own),
    row("library.left_out", 4, true, false, false, S::None, false, R::Own),
    row("library.put_back", 4, true, false, false, S::None, false, R::Own),
    row("fixes.list", 4, true, false, false, S::None, false, R::Own),
    row("fixes.preview", 4, true, false, false, S::None, false, R::Own),
    row("fixes.save", 4, true, false, false, S::None, false, R::Own),
    row("fixes.remove", 4, true, false, false, S::None, false, R::Own),
    row("album.releases", 4, true, false, false, S::None, false, R::Own),
    row("album.versions", 4, true, false, false, S::None, false, R::Own),
    row("album.keep_best", 4, true, false, false, S::None, false, R::Own),
    row("album.copies", 4, true, false, false, S::None, false, R::Own),
    row("album.keep_folder", 4, true, false, false, S::None, false, R::Own),
    row("album.try", 4, true, false, false, S::None, false, R::Own),
    row("album.choose", 4, true, false, false, S::None, false, R::Own),
    row("album.put_here", 4, true, false, false, S::None, false, R::Single),
    row("policies", 4, true, false, false, S::None, false, R::Single),
    row("policy.preset", 4, true, false, false, S::None, false, R::Own),
    row("policy.save", 4, true, false, false, S::None, false, R::Own),
    row("policy.simulate", 4, true, false, false, S::None, false, R::Single),
    row("policy.approve", 4, true, false, false, S::None, false, R::Own),
    row("policy.revoke", 4, true, false, false, S::None, false, R::Own),
    row("policy.decided", 4, true, false, false, S::None, false, R::Own),
    row("policy.in_effect", 4, true, false, false, S::None, false, R::Own),
    row("policy.apply", 4, true, false, false, S::None, false, R::Own),
    row("policy.remove", 4, true, false, false, S::None, false, R::Own),
    row("policy.detail", 4, true, false, false, S::None, false, R::Own),
    row("policy.facts", 4, true, false, false, S::None, false, R::Own),
    row("own.add", 4, true, false, false, S::None, false, R::Own),
    row("own.remove", 4, true, false, false, S::None, false, R::Own),
    row("lyrics.search", 4, true, false, false, S::None, false, R::Own),
    row("lyrics.choose", 4, true, false, false, S::None, false, R::Own),
    row("lyrics.refresh", 4, true, false, false, S::None, false, R::Own),
    row("great78.keep", 4, true, false, false, S::None, false, R::Single),
    row("great78.keeps", 4, true, false, false, S::None, false, R::Single),
    row("great78.keep_stop", 4, true, false, false, S::None, false, R::Single),
    row("great78.keep_folder", 4, true, false, false, S::None, false, R::Single),
    row("great78.offers", 4, true, false, false, S::None, false, R::Single),
    row("great78.offer", 4, true, false, false, S::None, false, R::Single),
    row("great78.upgrade", 4, true, false, false, S::None, false, R::Single),
    row("files.compare", 4, true, false, false, S::None, false, R::Own),
    row("damage.to_hear", 4, true, false, false, S::None, false, R::Own),
    row("damage.of", 4, true, false, false, S::None, false, R::Own),
    row("edition.region_set", 4, true, false, false, S::None, false, R::Own),
    // Level 5, app-only (64).
    row("sources.add", 5, true, false, false, S::None, false, R::Single),
    row("jobs", 5, true, false, false, S::None, false, R::Single),
    row("job.start", 5, true, false, false, S::None, false, R::Single),
    row("job.resume", 5, true, false, false, S::None, false, R::Own),
    row("job.pause", 5, true, false, false, S::None, false, R::Own),
    row("job.cancel", 5, true, false, false, S::None, false, R::Own),
    row("job.failures", 5, true, false, false, S::None, false, R::Own),
    row("disk.status", 5, true, false, false, S::None, false, R::Single),
    row("storage.list", 5, true, false, false, S::None, false, R::Single),
    row("storage.remove", 5, true, false, false, S::None, false, R::Single),
    row("storage.backups", 5, true, false, false, S::None, false, R::Single),
    row("storage.backups.prune", 5, true, false, false, S::None, false, R::Single),
    row("online.wanted", 5, true, false, false, S::None, false, R::Own),
    row("homework.status", 5, true, false, false, S::None, false, R::Own),
    row("pipeline.run", 5, true, false, false, S::None, false, R::Single),
    row("pipeline.status", 5, true, false, false, S::None, false, R::Single),
    row("discogs.status", 5, true, false, false, S::None, false, R::Single),
    row("discogs.choose", 5, true, false, false, S::None, false, R::Single),
    row("library.build", 5, true, false, false, S::None, false, R::Single),
    row("aligner.status", 5, true, false, false, S::None, false, R::Single),
    row("great78.sync", 5, true, false, false, S::None, false, R::Own),
    row("great78.cancel", 5, true, false, false, S::None, false, R::Own),
    row("logs", 5, true, false, false, S::None, false, R::Own),
    row("settings.advanced", 5, true, false, false, S::None, false, R::Single),
    row("settings.reset", 5, true, false, false, S::None, false, R::Single),
    row("people.list", 5, true, false, false, S::None, false, R::Access),
    row("people.update", 5, true, false, false, S::None, false, R::Access),
    row("people.remove", 5, true, false, true, S::None, false, R::Access),
    row("guest.status", 5, true, false, false, S::None, false, R::Access),
    row("guest.set", 5, true, false, false, S::None, false, R::Access),
    row("invite.make", 5, true, false, false, S::None, false, R::Access),
    row("invite.list", 5, true, false, false, S::None, false, R::Access),
    row("invite.revoke", 5, true, false, false, S::None, false, R::Access),
    row("invite.show_again", 5, true, false, false, S::None, false, R::Access),
    row("invite.waiting", 5, true, false, false, S::None, false, R::Access),
    row("invite.allow", 5, true, false, false, S::None, false, R::Access),
    row("invite.refuse", 5, true, false, false, S::None, false, R::Access),
    row("locked.asks", 5, true, false, false, S::None, false, R::Access),
    row("locked.allow", 5, true, false, false, S::None, false, R::Access),
    row("locked.refuse", 5, true, false, false, S::None, false, R::Access),
    row("people.label", 5, true, false, false, S::PassThrough, false, R::Access),
    row("people.picture", 5, true, false, false, S::PassThrough, false, R::Access),
    row("devices.add_shared", 5, true, false, false, S::None, false, R::Access),
    row("devices.undo_lost", 5, true, false, false, S::None, false, R::Access),
    row("devices.shared", 5, true, false, false, S::None, false, R::Access),
    row("devices.allowed", 5, true, false, false, S::None, false, R::Access),
    row("views.add", 5, true, false, false, S::None, false, R::Own),
    row("views.update", 5, true, false, false, S::None, false, R::Own),
    row("views.remove", 5, true, false, false, S::None, false, R::Own),
    row("views.pick", 5, true, false, false, S::None, false, R::Own),
    row("grants.set", 5, true, false, false, S::None, false, R::Access),
    row("sharing.status", 5, true, false, false, S::None, false, R::Sharing),
    row("join.pending", 5, true, false, false, S::None, false, R::Access),
    row("join.allow", 5, true, false, false, S::None, false, R::Access),
    row("join.decline", 5, true, false, false, S::None, false, R::Access),
    row("join.window", 5, true, false, false, S::None, false, R::Access),
    row("sharing.lan", 5, true, false, false, S::None, false, R::Sharing),
    row("sharing.apps", 5, true, false, false, S::None, false, R::Sharing),
    row("sharing.subsonic", 5, true, false, false, S::None, false, R::Sharing),
    row("sharing.subsonic_allow_here", 5, true, false, false, S::None, false, R::Sharing),
    row("sharing.away", 5, true, false, false, S::None, false, R::Sharing),
    row("backup.status", 5, true, false, false, S::None, false, R::Access),
    row("backup.now", 5, true, false, false, S::None, false, R::Access),
    row("follow.link", 5, true, false, false, S::None, false, R::Access),
    // Level 6, app-only (28).
    row("together.peers", 6, true, false, false, S::None, false, R::Together),
    row("together.start", 6, true, false, false, S::None, false, R::Together),
    row("together.invite", 6, true, false, false, S::None, false, R::Together),
    row("together.remove", 6, true, false, false, S::None, false, R::Together),
    row("together.control", 6, true, false, false, S::None, false, R::Together),
    row("together.volume", 6, true, false, false, S::None, false, R::Together),
    row("together.silence", 6, true, false, false, S::None, false, R::Together),
    row("together.delay", 6, true, false, false, S::None, false, R::Together),
    row("together.leave", 6, true, false, false, S::None, false, R::Together),
    row("together.dismiss", 6, true, false, false, S::None, false, R::Together),
    row("together.loaded", 6, true, false, false, S::None, false, R::Together),
    row("together.state", 6, true, false, false, S::None, false, R::Together),
    row("together.call", 6, true, false, false, S::None, false, R::Together),
    row("together.check", 6, true, false, false, S::None, false, R::Together),
    row("together.tune.start", 6, true, false, false, S::None, false, R::Together),
    row("together.tune.state", 6, true, false, false, S::None, false, R::Together),
    row("together.tune.stop", 6, true, false, false, S::None, false, R::Together),
    row("together.tune.undo", 6, true, false, false, S::None, false, R::Together),
    row("library.shared", 6, true, false, false, S::None, false, R::Access),
    row("backup.set_folder", 6, true, false, false, S::None, false, R::Access),
    row("library.restored", 6, true, false, true, S::None, false, R::Access),
    row("library.open_restored", 6, true, false, true, S::None, false, R::Access),
    row("library.restore", 6, true, false, true, S::None, false, R::Access),
    row("great78.keep_folder.set", 6, true, false, false, S::None, false, R::Single),
    row("materialize.plan", 6, true, false, false, S::None, false, R::Own),
    row("materialize.approve", 6, true, false, false, S::None, false, R::Own),
    row("materialize.run", 6, true, false, false, S::None, false, R::Own),
    row("materialize.undo", 6, true, false, false, S::None, false, R::Own),
}};

// Length first, then bytes: the order the look-up searches in.
constexpr bool name_before(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

struct SortedNames {
    std::array<std::uint16_t, kMethodCount> order{};
    SortedNames() {
        for (std::size_t i = 0; i < kMethodCount; ++i) order[i] = static_cast<std::uint16_t>(i);
        std::sort(order.begin(), order.end(), [](std::uint16_t a, std::uint16_t b) {
            return name_before(kRows[a].name, kRows[b].name);
        });
    }
};

const SortedNames& sorted_names() {
    static const SortedNames sorted;
    return sorted;
}

}  // namespace

std::span<const MethodRow> method_table() {
    return kRows;
}

const MethodRow* find_method(std::string_view name) {
    const auto& order = sorted_names().order;
    auto it = std::lower_bound(order.begin(), order.end(), name,
                               [](std::uint16_t index, std::string_view wanted) {
                                   return name_before(kRows[index].name, wanted);
                               });
    if (it == order.end()) return nullptr;
    const MethodRow& found = kRows[*it];
    if (found.name.size() != name.size() || found.name != name) return nullptr;
    return &found;
}

std::size_t method_index(const MethodRow& row) {
    return static_cast<std::size_t>(&row - kRows.data());
}

bool is_restored_open(std::string_view name) {
    const MethodRow* found = find_method(name);
    return found && found->restored_open;
}

std::string_view route_name(Route route) {
    switch (route) {
        case Route::Access:
            return "access";
        case Route::Me:
            return "me";
        case Route::Player:
            return "player";
        case Route::Playlists:
            return "playlists";
        case Route::Together:
            return "together";
        case Route::Charts:
            return "charts";
        case Route::Sharing:
            return "sharing";
        case Route::Copies:
            return "copies";
        case Route::Single:
            return "single";
        case Route::Own:
            return "own";
    }
    return "own";
}

}  // namespace vz::api
