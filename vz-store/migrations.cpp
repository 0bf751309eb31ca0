// The library's migration scripts: script n brings the schema from version n-1 to n.
// Each is plain SQL applied as one batch inside its own transaction, with foreign
// keys off (the opening code checks them after every script). The final schema
// they build is written out whole in tests/data/schema-72.sql, and the schema
// tests prove the two agree.
//
// Scripts 41 to 62 built the household, outside-share, guest and first outbox
// tables; script 63 removes them again and carries over only what it names, so
// their shapes matter only to a library upgraded from one of those versions.
// Times written by scripts are the current Unix time in whole seconds times 1000
// (0 for a clock before 1970); uids are lower-case hex of random bytes.
#include "vz-store/migrations.h"

#include <array>

namespace vz::store {
namespace {

// clang-format off
constexpr std::array<Migration, kCurrentSchemaVersion> kScripts{{
{1, R"sql(
CREATE TABLE sources (
  id INTEGER PRIMARY KEY,
  root BLOB NOT NULL,
  fs_uuid TEXT,
  fs_type TEXT,
  path_in_volume BLOB,
  stable_inodes INTEGER NOT NULL,
  added_at INTEGER NOT NULL
);
CREATE TABLE contents (
  id INTEGER PRIMARY KEY,
  size INTEGER NOT NULL,
  digest_algo TEXT,
  digest BLOB,
  digest_method TEXT,
  UNIQUE (digest_algo, digest)
);
CREATE TABLE files (
  id INTEGER PRIMARY KEY,
  source_id INTEGER NOT NULL REFERENCES sources(id),
  rel_path BLOB NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  dev INTEGER NOT NULL,
  ino INTEGER NOT NULL,
  kind TEXT NOT NULL,
  content_id INTEGER REFERENCES contents(id),
  available INTEGER NOT NULL DEFAULT 1,
  first_seen_job INTEGER,
  last_seen_job INTEGER,
  UNIQUE (source_id, rel_path)
);
CREATE INDEX files_size ON files(size);
CREATE INDEX files_content ON files(content_id);
CREATE TABLE analyses (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  analyzer TEXT NOT NULL,
  analyzer_version INTEGER NOT NULL,
  format TEXT,
  duration_ms INTEGER,
  bitrate_kbps INTEGER,
  sample_rate INTEGER,
  channels INTEGER,
  health TEXT NOT NULL DEFAULT 'ok',
  error TEXT,
  warnings TEXT NOT NULL DEFAULT ''
);
CREATE INDEX analyses_health ON analyses(health);
CREATE TABLE tag_assertions (
  content_id INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  tag_type TEXT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  att_picture_type TEXT,
  att_mime_type TEXT,
  att_size INTEGER,
  att_xxh3 TEXT,
  PRIMARY KEY (content_id, ord)
);
CREATE TABLE fingerprints (
  content_id INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  algorithm TEXT NOT NULL,
  version INTEGER NOT NULL,
  decoder TEXT NOT NULL,
  seconds REAL NOT NULL,
  vals BLOB NOT NULL,
  PRIMARY KEY (content_id, algorithm, version)
);
CREATE TABLE identifications (
  id INTEGER PRIMARY KEY,
  content_id INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  identifier TEXT NOT NULL,
  identifier_version INTEGER NOT NULL,
  corpus TEXT NOT NULL
);
CREATE INDEX identifications_content ON identifications(content_id);
CREATE TABLE id_candidates (
  identification_id INTEGER NOT NULL REFERENCES identifications(id) ON DELETE CASCADE,
  rank INTEGER NOT NULL,
  recording_mbid TEXT NOT NULL,
  release_mbid TEXT,
  title TEXT,
  artist TEXT,
  release TEXT,
  ber REAL NOT NULL,
  confident INTEGER NOT NULL,
  PRIMARY KEY (identification_id, rank)
);
CREATE TABLE jobs (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  state TEXT NOT NULL,
  params TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  active_ms INTEGER NOT NULL DEFAULT 0,
  error TEXT
);
CREATE TABLE job_messages (
  job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  stage TEXT NOT NULL,
  level TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX job_messages_job ON job_messages(job_id);
CREATE TABLE job_stages (
  job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  name TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  PRIMARY KEY (job_id, name)
);
CREATE TABLE job_items (
  job_id INTEGER NOT NULL,
  stage TEXT NOT NULL,
  key INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',
  bytes INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  PRIMARY KEY (job_id, stage, key),
  FOREIGN KEY (job_id, stage) REFERENCES job_stages(job_id, name) ON DELETE CASCADE
);
CREATE INDEX job_items_state ON job_items(job_id, stage, state);
)sql"},
{2, R"sql(
CREATE TABLE catalog_cache (
  service TEXT NOT NULL,
  key TEXT NOT NULL,
  fetched_at INTEGER NOT NULL,
  body BLOB,
  PRIMARY KEY (service, key)
);
)sql"},
{3, R"sql(
CREATE TABLE recon_runs (
  id INTEGER PRIMARY KEY,
  job_id INTEGER NOT NULL UNIQUE REFERENCES jobs(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE recon_groups (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES recon_runs(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  album TEXT NOT NULL,
  artist TEXT,
  various INTEGER NOT NULL,
  outcome TEXT NOT NULL DEFAULT 'pending',
  release_mbid TEXT,
  release_title TEXT,
  release_artist TEXT,
  release_date TEXT,
  release_tracks INTEGER,
  fit REAL,
  explanation TEXT NOT NULL DEFAULT '',
  UNIQUE (run_id, key)
);
CREATE TABLE recon_members (
  group_id INTEGER NOT NULL REFERENCES recon_groups(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES files(id),
  role TEXT NOT NULL DEFAULT 'pending',
  medium INTEGER,
  position INTEGER,
  match TEXT,
  score REAL,
  PRIMARY KEY (group_id, file_id)
);
CREATE INDEX recon_members_file ON recon_members(file_id);
CREATE TABLE recon_missing (
  group_id INTEGER NOT NULL REFERENCES recon_groups(id) ON DELETE CASCADE,
  medium INTEGER NOT NULL,
  position INTEGER NOT NULL,
  title TEXT NOT NULL,
  recording_mbid TEXT NOT NULL,
  PRIMARY KEY (group_id, medium, position)
);
CREATE TABLE recon_loose (
  run_id INTEGER NOT NULL REFERENCES recon_runs(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES files(id),
  reason TEXT NOT NULL,
  PRIMARY KEY (run_id, file_id)
);
)sql"},
{4, R"sql(
CREATE TABLE review_sessions (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES recon_runs(id),
  created_at INTEGER NOT NULL,
  closed_at INTEGER
);
CREATE TABLE review_items (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES review_sessions(id) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  group_id INTEGER NOT NULL REFERENCES recon_groups(id),
  medium INTEGER,
  position INTEGER,
  proposal TEXT,
  reopened TEXT,
  UNIQUE (session_id, kind, subject)
);
CREATE TABLE decisions (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  action TEXT NOT NULL,
  value TEXT,
  item_id INTEGER REFERENCES review_items(id) ON DELETE SET NULL
);
CREATE INDEX decisions_subject ON decisions(kind, subject, id);
)sql"},
{5, R"sql(
CREATE TABLE review_items_new (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES review_sessions(id) ON DELETE CASCADE,
  ord INTEGER NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  group_id INTEGER REFERENCES recon_groups(id),
  file_id INTEGER REFERENCES files(id),
  content_id INTEGER REFERENCES contents(id),
  medium INTEGER,
  position INTEGER,
  proposal TEXT,
  reopened TEXT,
  UNIQUE (session_id, kind, subject)
);
INSERT INTO review_items_new (id, session_id, ord, kind, subject, group_id, medium, position, proposal, reopened)
  SELECT id, session_id, ord, kind, subject, group_id, medium, position, proposal, reopened FROM review_items;
DROP TABLE review_items;
ALTER TABLE review_items_new RENAME TO review_items;
ALTER TABLE decisions ADD COLUMN actor TEXT NOT NULL DEFAULT 'user';
)sql"},
{6, R"sql(
CREATE TABLE policies (
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (name, version)
);
CREATE TABLE policy_approvals (
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  approved_at INTEGER NOT NULL,
  revoked_at INTEGER,
  PRIMARY KEY (name, version),
  FOREIGN KEY (name, version) REFERENCES policies(name, version)
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE generations (
  id INTEGER PRIMARY KEY,
  created_at INTEGER NOT NULL,
  run_id INTEGER REFERENCES recon_runs(id),
  digest TEXT NOT NULL,
  entries INTEGER NOT NULL
);
CREATE TABLE virtual_entries (
  generation INTEGER NOT NULL REFERENCES generations(id) ON DELETE CASCADE,
  view TEXT NOT NULL,
  path TEXT NOT NULL,
  key TEXT NOT NULL,
  file_id INTEGER NOT NULL REFERENCES files(id),
  provisional INTEGER NOT NULL,
  meta TEXT,
  PRIMARY KEY (generation, view, path)
);
CREATE INDEX virtual_entries_key ON virtual_entries(generation, key);
)sql"},
{7, R"sql(
CREATE TABLE mat_plans (
  id INTEGER PRIMARY KEY,
  created_at INTEGER NOT NULL,
  generation INTEGER NOT NULL REFERENCES generations(id),
  view TEXT NOT NULL,
  dest BLOB NOT NULL,
  quarantine BLOB,
  state TEXT NOT NULL DEFAULT 'draft',
  code TEXT NOT NULL,
  approved_at INTEGER,
  job_id INTEGER REFERENCES jobs(id),
  bytes INTEGER NOT NULL DEFAULT 0,
  free_bytes INTEGER
);
CREATE TABLE mat_ops (
  plan_id INTEGER NOT NULL REFERENCES mat_plans(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  source BLOB NOT NULL,
  target BLOB NOT NULL,
  size INTEGER NOT NULL,
  digest TEXT,
  state TEXT NOT NULL DEFAULT 'planned',
  note TEXT,
  PRIMARY KEY (plan_id, seq)
);
)sql"},
{8, R"sql(
CREATE TABLE quality (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  sample_rate INTEGER,
  bandwidth_hz REAL,
  sharp_cutoff INTEGER,
  clipped REAL,
  seconds REAL,
  reading TEXT,
  error TEXT
);
)sql"},
{9, R"sql(
ALTER TABLE jobs ADD COLUMN then_steps TEXT NOT NULL DEFAULT '';
)sql"},
{10, R"sql(
CREATE TABLE word_timings (
  content_id INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  lyrics_hash TEXT NOT NULL,
  aligner TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  body TEXT NOT NULL,
  stems TEXT,
  PRIMARY KEY (content_id, lyrics_hash, aligner)
);
)sql"},
{11, R"sql(
CREATE TABLE loudness (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  lufs REAL,
  peak_dbfs REAL,
  error TEXT
);
)sql"},
{12, R"sql(
CREATE TABLE recon_sound (
  run_id INTEGER NOT NULL REFERENCES recon_runs(id) ON DELETE CASCADE,
  key INTEGER NOT NULL,
  content_id INTEGER NOT NULL REFERENCES contents(id),
  file_id INTEGER NOT NULL REFERENCES files(id),
  similarity REAL NOT NULL,
  PRIMARY KEY (run_id, content_id)
);
CREATE INDEX recon_sound_key ON recon_sound(run_id, key);
)sql"},
{13, R"sql(
ALTER TABLE loudness ADD COLUMN histogram BLOB;
)sql"},
{14, R"sql(
ALTER TABLE decisions ADD COLUMN batch TEXT;
CREATE INDEX decisions_batch ON decisions(batch);
)sql"},
{15, R"sql(
DELETE FROM quality
WHERE NOT EXISTS (
  SELECT 1 FROM job_items i JOIN jobs j ON j.id = i.job_id
  WHERE j.kind = 'quality' AND i.stage = 'measure' AND i.key = quality.content_id
    AND i.state = 'done'
);
)sql"},
{16, R"sql(
CREATE TABLE layouts (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  seconds REAL NOT NULL,
  fingerprint BLOB NOT NULL,
  levels BLOB NOT NULL
);
)sql"},
{17, R"sql(
CREATE TABLE decision_files (
  decision_id INTEGER NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL,
  PRIMARY KEY (decision_id, file_id)
) WITHOUT ROWID;
CREATE INDEX decision_files_file ON decision_files(file_id);
)sql"},
{18, R"sql(
CREATE TABLE great78_kept (
  side TEXT PRIMARY KEY,
  item TEXT NOT NULL,
  title TEXT NOT NULL,
  path TEXT NOT NULL,
  md5 TEXT,
  bytes INTEGER NOT NULL,
  bits INTEGER,
  rate INTEGER,
  source_id INTEGER,
  rel_path BLOB,
  kept_ms INTEGER NOT NULL,
  checked_seq INTEGER,
  missing_seq INTEGER,
  withdrawn_seq INTEGER
);
CREATE INDEX great78_kept_item ON great78_kept(item);
)sql"},
{19, R"sql(
CREATE TABLE external_tags (
  source_id INTEGER NOT NULL REFERENCES sources(id),
  rel_path BLOB NOT NULL,
  provider TEXT NOT NULL,
  ord INTEGER NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (source_id, rel_path, provider, ord)
) WITHOUT ROWID;
)sql"},
{20, R"sql(
CREATE TABLE great78_transcripts (
  side TEXT PRIMARY KEY,
  file TEXT NOT NULL,
  cues TEXT NOT NULL,
  fetched_ms INTEGER NOT NULL
);
)sql"},
{21, R"sql(
CREATE TABLE damage_checks (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  checked_at INTEGER NOT NULL,
  seconds REAL,
  lined_up REAL,
  error TEXT
);
CREATE TABLE damage_spots (
  id INTEGER PRIMARY KEY,
  content_id INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  found_by TEXT NOT NULL,
  at_s REAL NOT NULL,
  duration_s REAL NOT NULL,
  kind TEXT NOT NULL,
  confidence REAL NOT NULL,
  compared_with TEXT NOT NULL DEFAULT '',
  in_other_copies INTEGER NOT NULL DEFAULT 0,
  detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX damage_spots_content ON damage_spots(content_id);
CREATE TABLE damage_comparisons (
  contents TEXT PRIMARY KEY,
  version INTEGER NOT NULL,
  compared_at INTEGER NOT NULL
);
)sql"},
{22, R"sql(
CREATE TABLE policy_removals (
  name TEXT PRIMARY KEY,
  removed_at INTEGER NOT NULL
);
)sql"},
{23, R"sql(
CREATE TABLE chart_songs (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  artist TEXT NOT NULL,
  peak INTEGER,
  weeks INTEGER,
  weeks_at_1 INTEGER,
  first_week TEXT,
  last_week TEXT,
  UNIQUE (title, artist)
);
CREATE TABLE chart_weeks (
  id INTEGER PRIMARY KEY,
  date TEXT NOT NULL UNIQUE,
  entries INTEGER NOT NULL,
  loaded_ms INTEGER NOT NULL
);
CREATE TABLE chart_entries (
  week_id INTEGER NOT NULL REFERENCES chart_weeks(id) ON DELETE CASCADE,
  rank INTEGER NOT NULL,
  song_id INTEGER NOT NULL REFERENCES chart_songs(id),
  last_week INTEGER,
  peak INTEGER NOT NULL,
  weeks_on_chart INTEGER NOT NULL,
  PRIMARY KEY (week_id, rank)
) WITHOUT ROWID;
CREATE INDEX chart_entries_song ON chart_entries(song_id);
CREATE TABLE chart_syncs (
  id INTEGER PRIMARY KEY,
  at_ms INTEGER NOT NULL,
  mode TEXT NOT NULL,
  weeks_loaded INTEGER NOT NULL,
  rows_loaded INTEGER NOT NULL,
  weeks_skipped INTEGER NOT NULL,
  skipped TEXT NOT NULL DEFAULT '',
  latest TEXT,
  bytes INTEGER NOT NULL DEFAULT 0,
  ms INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE chart_matches (
  file_id INTEGER NOT NULL REFERENCES files(id),
  song_id INTEGER NOT NULL REFERENCES chart_songs(id),
  via TEXT NOT NULL,
  artist TEXT NOT NULL,
  version TEXT NOT NULL DEFAULT 'unknown',
  sure INTEGER NOT NULL DEFAULT 0,
  evidence TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (file_id, song_id)
);
CREATE INDEX chart_matches_song ON chart_matches(song_id);
CREATE TABLE chart_match_inputs (
  file_id INTEGER PRIMARY KEY REFERENCES files(id),
  sig INTEGER NOT NULL,
  tag_year INTEGER
);
CREATE TABLE chart_names (
  file_id INTEGER NOT NULL REFERENCES files(id),
  ord INTEGER NOT NULL,
  title TEXT NOT NULL,
  artist TEXT NOT NULL,
  akey TEXT NOT NULL,
  via TEXT NOT NULL,
  PRIMARY KEY (file_id, ord)
);
CREATE INDEX chart_names_artist ON chart_names(akey);
)sql"},
{24, R"sql(
CREATE TABLE great78_loudness (
  side TEXT NOT NULL,
  sound TEXT NOT NULL,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  lufs REAL,
  peak_dbfs REAL NOT NULL,
  PRIMARY KEY (side, sound)
);
)sql"},
{25, R"sql(
CREATE TABLE audio_digests (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  digest INTEGER,
  error TEXT
);
CREATE INDEX audio_digests_digest ON audio_digests(digest);
)sql"},
{26, R"sql(
CREATE TABLE envelopes (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  hop_ms INTEGER NOT NULL,
  data BLOB NOT NULL
);
ALTER TABLE great78_loudness ADD COLUMN envelope BLOB;
)sql"},
{27, R"sql(
CREATE TABLE alignments (
  lead_content INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  copy_content INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  algorithm TEXT NOT NULL,
  coarse_s REAL NOT NULL,
  body TEXT NOT NULL,
  measured_at INTEGER NOT NULL,
  PRIMARY KEY (lead_content, copy_content, algorithm)
);
)sql"},
{28, R"sql(
CREATE TABLE content_recordings (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  body TEXT NOT NULL,
  looked_at INTEGER NOT NULL
);
)sql"},
{29, R"sql(
ALTER TABLE recon_missing ADD COLUMN nearest_file INTEGER REFERENCES files(id);
ALTER TABLE recon_missing ADD COLUMN refused TEXT;
ALTER TABLE recon_groups ADD COLUMN doubt TEXT;
)sql"},
{30, R"sql(
ALTER TABLE recon_groups ADD COLUMN rival TEXT;
CREATE TABLE recon_hidden (
  group_id INTEGER NOT NULL REFERENCES recon_groups(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES files(id),
  medium INTEGER NOT NULL,
  position INTEGER NOT NULL,
  after_ms INTEGER NOT NULL,
  in_file INTEGER NOT NULL,
  PRIMARY KEY (group_id, file_id)
);
)sql"},
{31, R"sql(
CREATE TABLE content_sounds (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  body TEXT NOT NULL,
  heard_at INTEGER NOT NULL
);
)sql"},
{32, R"sql(
CREATE TABLE pipeline_runs (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  state TEXT NOT NULL,
  options TEXT NOT NULL,
  steps TEXT NOT NULL,
  before TEXT
);
CREATE TABLE changes (
  id INTEGER PRIMARY KEY,
  run_id INTEGER REFERENCES pipeline_runs(id) ON DELETE SET NULL,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX changes_run ON changes(run_id);
)sql"},
{33, R"sql(
CREATE TABLE suggestions (
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  action TEXT NOT NULL,
  value TEXT,
  files TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (kind, subject)
);
)sql"},
{34, R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('owner', 'member')),
  can_share INTEGER NOT NULL DEFAULT 0,
  can_play_here INTEGER NOT NULL DEFAULT 0,
  can_decide INTEGER NOT NULL DEFAULT 0,
  can_admin INTEGER NOT NULL DEFAULT 0,
  explicit TEXT NOT NULL DEFAULT 'allowed' CHECK (explicit IN ('allowed', 'hidden', 'clean')),
  unknown_explicit TEXT NOT NULL DEFAULT 'allowed' CHECK (unknown_explicit IN ('allowed', 'hidden')),
  created_at INTEGER NOT NULL,
  removed_at INTEGER
);
CREATE UNIQUE INDEX users_one_owner ON users(kind) WHERE kind = 'owner';
CREATE TABLE devices (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  user_id INTEGER REFERENCES users(id),
  kind TEXT NOT NULL CHECK (kind IN ('local', 'page', 'key')),
  label TEXT NOT NULL DEFAULT '',
  secret_hash TEXT,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER,
  revoked_at INTEGER
);
CREATE UNIQUE INDEX devices_one_local ON devices(kind) WHERE kind = 'local';
CREATE INDEX devices_user ON devices(user_id);
CREATE TABLE views (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  everything INTEGER NOT NULL DEFAULT 0,
  sources TEXT NOT NULL DEFAULT '[]',
  filter TEXT,
  created_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX views_one_everything ON views(everything) WHERE everything = 1;
CREATE TABLE view_items (
  view_id INTEGER NOT NULL REFERENCES views(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('album', 'song')),
  key TEXT NOT NULL,
  title TEXT NOT NULL,
  artist TEXT,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (view_id, kind, key)
);
CREATE TABLE grants (
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  view_id INTEGER NOT NULL REFERENCES views(id) ON DELETE CASCADE,
  listen INTEGER NOT NULL DEFAULT 1,
  download INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (user_id, view_id)
);
CREATE TABLE plays (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  device_id INTEGER REFERENCES devices(id),
  client TEXT,
  file_id INTEGER,
  content_id INTEGER,
  recording_mbid TEXT,
  great78_side TEXT,
  title TEXT,
  artist TEXT,
  album TEXT,
  started_at INTEGER NOT NULL,
  heard_ms INTEGER NOT NULL,
  length_ms INTEGER,
  fraction REAL,
  finished INTEGER NOT NULL,
  skipped INTEGER NOT NULL,
  context TEXT,
  context_id TEXT
);
CREATE INDEX plays_user_at ON plays(user_id, started_at);
CREATE INDEX plays_content ON plays(content_id, started_at);
CREATE INDEX plays_recording ON plays(recording_mbid) WHERE recording_mbid IS NOT NULL;
CREATE TABLE stars (
  user_id INTEGER NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL CHECK (kind IN ('song', 'album', 'artist')),
  key TEXT NOT NULL,
  title TEXT,
  artist TEXT,
  starred_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, kind, key)
);
CREATE TABLE resume_positions (
  user_id INTEGER NOT NULL REFERENCES users(id),
  file_id INTEGER NOT NULL,
  content_id INTEGER,
  at_s REAL NOT NULL,
  length_s REAL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, file_id)
);
CREATE TABLE listening_marks (
  user_id INTEGER NOT NULL REFERENCES users(id),
  file_id INTEGER NOT NULL,
  content_id INTEGER,
  mark TEXT NOT NULL CHECK (mark IN ('long', 'music')),
  marked_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, file_id)
);
CREATE TABLE device_settings (
  device_id INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (device_id, key)
);
CREATE TABLE auth_secrets (
  name TEXT PRIMARY KEY,
  secret BLOB NOT NULL,
  created_at INTEGER NOT NULL
);
INSERT INTO users (uid, name, kind, can_share, can_play_here, can_decide, can_admin, created_at)
  VALUES (lower(hex(randomblob(16))), '', 'owner', 1, 1, 1, 1,
          max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000);
INSERT INTO devices (uid, user_id, kind, label, created_at)
  SELECT lower(hex(randomblob(8))), id, 'local', '', max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000
  FROM users WHERE kind = 'owner';
INSERT INTO views (uid, name, everything, created_at)
  VALUES (lower(hex(randomblob(16))), 'Everything', 1,
          max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000);
INSERT INTO grants (user_id, view_id, listen, download)
  SELECT u.id, v.id, 1, 1 FROM users u, views v WHERE u.kind = 'owner' AND v.everything = 1;
INSERT INTO device_settings (device_id, key, value)
  SELECT d.id, s.key, s.value FROM settings s, devices d
  WHERE d.kind = 'local'
    AND (substr(s.key, 1, 7) = 'window.'
         OR s.key IN ('device.profile', 'playback.latency', 'playback.idle_close_s', 'playback.mpris',
                      'playback.leveling', 'playback.leveling.target'));
DELETE FROM settings
  WHERE substr(key, 1, 7) = 'window.'
     OR key IN ('device.profile', 'playback.latency', 'playback.idle_close_s', 'playback.mpris',
                'playback.leveling', 'playback.leveling.target');
)sql"},
{35, R"sql(
ALTER TABLE users ADD COLUMN can_download INTEGER NOT NULL DEFAULT 0;
UPDATE users SET can_download = 1 WHERE kind = 'owner';
ALTER TABLE users ADD COLUMN login TEXT;
CREATE UNIQUE INDEX users_login ON users(login) WHERE login IS NOT NULL;
CREATE TABLE app_passwords (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  label TEXT NOT NULL,
  sealed BLOB NOT NULL,
  digest TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER,
  revoked_at INTEGER
);
CREATE INDEX app_passwords_user ON app_passwords(user_id);
)sql"},
{36, R"sql(
CREATE TABLE playlists (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL DEFAULT 'list' CHECK (kind IN ('list', 'smart', 'mixtape', 'generated')),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  shared INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  query TEXT,
  query_version INTEGER,
  generator TEXT,
  leveling TEXT NOT NULL DEFAULT 'auto',
  transition TEXT NOT NULL DEFAULT 'auto',
  shuffle_ok INTEGER NOT NULL DEFAULT 1,
  tape TEXT,
  dedication TEXT,
  cover TEXT,
  sealed_at INTEGER,
  deleted_at INTEGER
);
CREATE INDEX playlists_user ON playlists(user_id, updated_at);
CREATE TABLE playlist_entries (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  position TEXT NOT NULL,
  side INTEGER,
  added_at INTEGER NOT NULL,
  added_from TEXT,
  recording_mbid TEXT,
  release_mbid TEXT,
  version_kind TEXT,
  content_digest TEXT,
  pinned INTEGER NOT NULL DEFAULT 0,
  acoustid TEXT,
  great78_side TEXT,
  chart_song_id INTEGER,
  title TEXT NOT NULL,
  artist TEXT NOT NULL,
  album TEXT,
  duration_ms INTEGER,
  path_hint TEXT,
  start_s REAL,
  stop_s REAL,
  note TEXT,
  removed_at INTEGER
);
CREATE INDEX playlist_entries_list ON playlist_entries(playlist_id, position);
CREATE INDEX playlist_entries_recording ON playlist_entries(recording_mbid) WHERE recording_mbid IS NOT NULL;
)sql"},
{37, R"sql(
CREATE TABLE ratings (
  user_id INTEGER NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL CHECK (kind IN ('song', 'album', 'artist')),
  key TEXT NOT NULL,
  rating INTEGER NOT NULL CHECK (rating BETWEEN 1 AND 5),
  rated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, kind, key)
);
CREATE TABLE play_queues (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  files TEXT NOT NULL,
  current INTEGER,
  position_ms INTEGER NOT NULL DEFAULT 0,
  changed_at INTEGER NOT NULL,
  changed_by TEXT NOT NULL
);
)sql"},
{38, R"sql(
CREATE TABLE explicit_status (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('explicit', 'clean')),
  source TEXT NOT NULL CHECK (source IN ('mark', 'album-mark', 'tag', 'name', 'album-name', 'copy')),
  inputs INTEGER NOT NULL
);
)sql"},
{39, R"sql(
ALTER TABLE playlists ADD COLUMN others_change INTEGER NOT NULL DEFAULT 0;
CREATE TABLE playlist_shares (
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  PRIMARY KEY (playlist_id, user_id)
);
CREATE INDEX playlist_shares_user ON playlist_shares(user_id);
)sql"},
{40, R"sql(
ALTER TABLE devices ADD COLUMN endpoint TEXT;
)sql"},
{41, R"sql(
CREATE TABLE household (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL DEFAULT '',
  founder TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE household_records (
  seq INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  signed_by TEXT,
  at INTEGER NOT NULL
);
ALTER TABLE users ADD COLUMN person TEXT;
CREATE UNIQUE INDEX users_person ON users(person) WHERE person IS NOT NULL;
)sql"},
{42, R"sql(
CREATE TABLE household_invites (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  made_by TEXT NOT NULL,
  made_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER,
  revoked_at INTEGER
);
ALTER TABLE users ADD COLUMN purged_at INTEGER;
)sql"},
{43, R"sql(
CREATE TABLE device_pins (
  device_id INTEGER NOT NULL REFERENCES devices(id),
  person TEXT NOT NULL,
  pin_hash TEXT NOT NULL,
  set_at INTEGER NOT NULL,
  PRIMARY KEY (device_id, person)
);
CREATE TABLE listeners (
  device_id INTEGER NOT NULL REFERENCES devices(id),
  person TEXT NOT NULL,
  active_at INTEGER NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (device_id, person)
);
ALTER TABLE devices ADD COLUMN shared INTEGER NOT NULL DEFAULT 0;
ALTER TABLE devices ADD COLUMN allowed TEXT;
ALTER TABLE household_invites ADD COLUMN hashed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN pin_hash TEXT;
)sql"},
{44, R"sql(
CREATE TABLE household_edition (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  edition INTEGER NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE household_headers (
  seq INTEGER PRIMARY KEY,
  digest TEXT NOT NULL,
  signed_by TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE household_forks (
  seq INTEGER NOT NULL,
  digest TEXT NOT NULL,
  seen_at INTEGER NOT NULL,
  PRIMARY KEY (seq, digest)
);
CREATE TABLE household_waiting (
  id INTEGER PRIMARY KEY,
  body TEXT NOT NULL,
  at INTEGER NOT NULL
);
ALTER TABLE household ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
)sql"},
{45, R"sql(
ALTER TABLE listeners ADD COLUMN pin_count INTEGER NOT NULL DEFAULT 0;
)sql"},
{46, R"sql(
CREATE TABLE devices_new (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  user_id INTEGER REFERENCES users(id),
  kind TEXT NOT NULL CHECK (kind IN ('local', 'page', 'key', 'outside')),
  label TEXT NOT NULL DEFAULT '',
  secret_hash TEXT,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER,
  revoked_at INTEGER,
  endpoint TEXT,
  shared INTEGER NOT NULL DEFAULT 0,
  allowed TEXT
);
INSERT INTO devices_new (id, uid, user_id, kind, label, secret_hash, created_at, last_seen_at,
                         revoked_at, endpoint, shared, allowed)
  SELECT id, uid, user_id, kind, label, secret_hash, created_at, last_seen_at, revoked_at, endpoint,
         shared, allowed
  FROM devices;
DROP TABLE devices;
ALTER TABLE devices_new RENAME TO devices;
CREATE UNIQUE INDEX devices_one_local ON devices(kind) WHERE kind = 'local';
CREATE INDEX devices_user ON devices(user_id);
CREATE TABLE outside_lineages (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  founded_at INTEGER NOT NULL
);
CREATE TABLE outside_headers (
  lineage TEXT NOT NULL REFERENCES outside_lineages(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  digest TEXT NOT NULL,
  body BLOB NOT NULL,
  PRIMARY KEY (lineage, seq)
);
CREATE TABLE outside_forks (
  lineage TEXT NOT NULL,
  seq INTEGER NOT NULL,
  digest TEXT NOT NULL,
  seen_at INTEGER NOT NULL,
  PRIMARY KEY (lineage, seq, digest)
);
CREATE TABLE outside_revocations (
  lineage TEXT NOT NULL,
  key TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (lineage, key)
);
CREATE TABLE outside_certs (
  id INTEGER PRIMARY KEY,
  lineage TEXT NOT NULL,
  key TEXT NOT NULL,
  body BLOB NOT NULL,
  issued_at INTEGER NOT NULL
);
CREATE TABLE outside_cert_forks (
  cert_id INTEGER NOT NULL REFERENCES outside_certs(id) ON DELETE CASCADE,
  digest TEXT NOT NULL,
  PRIMARY KEY (cert_id, digest)
);
CREATE TABLE outside_shares (
  id INTEGER PRIMARY KEY,
  lineage TEXT NOT NULL,
  person TEXT NOT NULL,
  maker_user INTEGER REFERENCES users(id),
  views TEXT,
  made_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX outside_shares_one_per_person ON outside_shares(lineage, person);
CREATE TABLE outside_invites (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('share', 'person')),
  maker_user INTEGER REFERENCES users(id),
  made_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);
CREATE TABLE outside_people (
  person TEXT PRIMARY KEY,
  lineage TEXT NOT NULL,
  user_id INTEGER REFERENCES users(id),
  name TEXT NOT NULL DEFAULT ''
);
CREATE TABLE outside_keys (
  key TEXT PRIMARY KEY,
  lineage TEXT NOT NULL,
  person TEXT NOT NULL,
  live INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE outside_devices (
  device_id INTEGER PRIMARY KEY REFERENCES devices(id),
  lineage TEXT NOT NULL,
  person TEXT NOT NULL
);
CREATE TABLE outside_asks (
  id INTEGER PRIMARY KEY,
  lineage TEXT NOT NULL,
  person TEXT NOT NULL,
  asked_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'waiting'
);
CREATE TABLE outside_held (
  id INTEGER PRIMARY KEY,
  lineage TEXT NOT NULL,
  body TEXT NOT NULL,
  held_at INTEGER NOT NULL
);
)sql"},
{47, R"sql(
ALTER TABLE outside_devices ADD COLUMN code TEXT;
CREATE TABLE outside_joined (
  lineage TEXT PRIMARY KEY,
  as_person TEXT NOT NULL,
  joined_at INTEGER NOT NULL
);
)sql"},
{48, R"sql(
CREATE TABLE great78_kept_new (
  id INTEGER PRIMARY KEY,
  collection TEXT NOT NULL DEFAULT 'great78',
  item TEXT NOT NULL,
  side_file TEXT,
  side TEXT NOT NULL,
  title TEXT NOT NULL,
  path TEXT NOT NULL,
  file_name TEXT,
  kind TEXT,
  why TEXT,
  md5 TEXT,
  bytes INTEGER NOT NULL,
  bits INTEGER,
  rate INTEGER,
  source_id INTEGER,
  rel_path BLOB,
  kept_by TEXT,
  kept_ms INTEGER NOT NULL,
  checked_seq INTEGER,
  missing_seq INTEGER,
  withdrawn_seq INTEGER,
  offer_kind TEXT,
  offer_file TEXT,
  offer_file_kind TEXT,
  offer_md5 TEXT,
  offer_size INTEGER,
  offer_seq INTEGER,
  decided INTEGER NOT NULL DEFAULT 0
);
INSERT INTO great78_kept_new (item, side, title, path, kind, md5, bytes, bits, rate, source_id,
                              rel_path, kept_ms, checked_seq, missing_seq, withdrawn_seq, decided)
  SELECT item, side, title, path,
         CASE WHEN substr(lower(path), -5) = '.flac' THEN 'flac' ELSE 'mp3' END,
         md5, bytes, bits, rate, source_id, rel_path, kept_ms, checked_seq, missing_seq,
         withdrawn_seq, 1
  FROM great78_kept ORDER BY kept_ms, side;
DROP TABLE great78_kept;
ALTER TABLE great78_kept_new RENAME TO great78_kept;
CREATE INDEX great78_kept_item ON great78_kept(item);
CREATE INDEX great78_kept_side ON great78_kept(side);
CREATE UNIQUE INDEX great78_kept_key ON great78_kept(collection, item, side_file) WHERE side_file IS NOT NULL;
CREATE TABLE great78_earlier (
  kept_id INTEGER NOT NULL REFERENCES great78_kept(id),
  path TEXT NOT NULL,
  file_name TEXT,
  kind TEXT,
  md5 TEXT,
  bytes INTEGER NOT NULL,
  source_id INTEGER,
  rel_path BLOB,
  kept_ms INTEGER NOT NULL,
  PRIMARY KEY (kept_id, path)
) WITHOUT ROWID;
CREATE TABLE great78_declined (
  collection TEXT NOT NULL DEFAULT 'great78',
  item TEXT NOT NULL,
  side_file TEXT NOT NULL,
  md5 TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (collection, item, side_file, md5)
) WITHOUT ROWID;
CREATE TABLE great78_keeps (
  id INTEGER PRIMARY KEY,
  collection TEXT NOT NULL DEFAULT 'great78',
  side TEXT NOT NULL,
  item TEXT NOT NULL,
  side_file TEXT NOT NULL,
  title TEXT NOT NULL,
  file_name TEXT NOT NULL,
  kind TEXT NOT NULL,
  why TEXT NOT NULL,
  size INTEGER NOT NULL,
  md5 TEXT NOT NULL,
  url TEXT NOT NULL,
  by_user INTEGER NOT NULL,
  by_device INTEGER NOT NULL,
  by_person TEXT,
  by_proof TEXT,
  by_pinned INTEGER NOT NULL DEFAULT 0,
  by_pins TEXT,
  state TEXT NOT NULL,
  reason TEXT,
  tries INTEGER NOT NULL DEFAULT 0,
  done_bytes INTEGER NOT NULL DEFAULT 0,
  queued_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX great78_keeps_live ON great78_keeps(collection, item, file_name) WHERE state IN ('waiting', 'running');
CREATE INDEX great78_keeps_state ON great78_keeps(state, id);
)sql"},
{49, R"sql(
CREATE TABLE outside_approved (
  lineage TEXT NOT NULL,
  person TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (lineage, person)
);
CREATE TABLE outside_carried (
  lineage TEXT NOT NULL,
  seq INTEGER NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (lineage, seq)
);
CREATE TABLE outside_declined (
  lineage TEXT PRIMARY KEY,
  at INTEGER NOT NULL
);
ALTER TABLE outside_asks ADD COLUMN kind TEXT NOT NULL DEFAULT 'invite';
ALTER TABLE outside_asks ADD COLUMN certified INTEGER NOT NULL DEFAULT 0;
ALTER TABLE outside_keys ADD COLUMN seen_shared INTEGER;
ALTER TABLE outside_held ADD COLUMN farewell INTEGER NOT NULL DEFAULT 0;
)sql"},
{50, R"sql(
ALTER TABLE outside_shares ADD COLUMN maker_person TEXT;
UPDATE outside_shares SET maker_person = (SELECT person FROM users WHERE users.id = outside_shares.maker_user);
ALTER TABLE outside_invites ADD COLUMN maker_person TEXT;
UPDATE outside_invites SET maker_person = (SELECT person FROM users WHERE users.id = outside_invites.maker_user);
CREATE TABLE outside_left_out_keys (
  lineage TEXT NOT NULL,
  key TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (lineage, key)
);
ALTER TABLE users ADD COLUMN outside INTEGER NOT NULL DEFAULT 0;
UPDATE users SET outside = 1 WHERE id IN (SELECT user_id FROM outside_people WHERE user_id IS NOT NULL);
)sql"},
{51, R"sql(
ALTER TABLE outside_lineages ADD COLUMN merged_from TEXT;
ALTER TABLE outside_lineages ADD COLUMN ended_household INTEGER;
ALTER TABLE outside_lineages ADD COLUMN merge_refused_at INTEGER;
ALTER TABLE outside_lineages ADD COLUMN merged_headers INTEGER;
ALTER TABLE outside_lineages ADD COLUMN merged_founders TEXT;
ALTER TABLE outside_devices ADD COLUMN go_between_stopped_at INTEGER;
CREATE TABLE outside_keys_new (
  key TEXT NOT NULL,
  lineage TEXT NOT NULL,
  person TEXT NOT NULL,
  live INTEGER NOT NULL DEFAULT 1,
  seen_shared INTEGER,
  PRIMARY KEY (key, lineage)
);
INSERT INTO outside_keys_new (key, lineage, person, live, seen_shared)
  SELECT key, lineage, person, live, seen_shared FROM outside_keys;
DROP TABLE outside_keys;
ALTER TABLE outside_keys_new RENAME TO outside_keys;
CREATE TRIGGER outside_keys_one_live_lineage BEFORE INSERT ON outside_keys
WHEN NEW.live = 1
  AND EXISTS (SELECT 1 FROM outside_keys
              WHERE key = NEW.key AND lineage <> NEW.lineage AND live = 1)
BEGIN
  SELECT RAISE(ABORT, 'key is live in another lineage');
END;
)sql"},
{52, R"sql(
CREATE TABLE outside_invites_new (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('share', 'person', 'device')),
  maker_user INTEGER REFERENCES users(id),
  made_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at INTEGER,
  maker_person TEXT,
  for_share INTEGER,
  for_person TEXT
);
INSERT INTO outside_invites_new (id, uid, kind, maker_user, made_at, expires_at, used_at, maker_person)
  SELECT id, uid, kind, maker_user, made_at, expires_at, used_at, maker_person FROM outside_invites;
DROP TABLE outside_invites;
ALTER TABLE outside_invites_new RENAME TO outside_invites;
ALTER TABLE outside_shares ADD COLUMN forgotten_at INTEGER;
)sql"},
{53, R"sql(
CREATE TABLE guest_states (
  person TEXT PRIMARY KEY,
  state TEXT NOT NULL CHECK (state IN ('live', 'ended')),
  started_at INTEGER NOT NULL,
  ends_at INTEGER
);
CREATE TABLE guest_clock (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_ms INTEGER NOT NULL
);
)sql"},
{54, R"sql(
ALTER TABLE guest_states ADD COLUMN cleared INTEGER NOT NULL DEFAULT 0;
)sql"},
{55, R"sql(
CREATE TRIGGER guest_ended_plays_insert BEFORE INSERT ON plays
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_stars_insert BEFORE INSERT ON stars
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_stars_update BEFORE UPDATE ON stars
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_ratings_insert BEFORE INSERT ON ratings
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_ratings_update BEFORE UPDATE ON ratings
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_listening_marks_insert BEFORE INSERT ON listening_marks
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_listening_marks_update BEFORE UPDATE ON listening_marks
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_resume_positions_insert BEFORE INSERT ON resume_positions
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_resume_positions_update BEFORE UPDATE ON resume_positions
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_play_queues_insert BEFORE INSERT ON play_queues
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_play_queues_update BEFORE UPDATE ON play_queues
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_playlists_insert BEFORE INSERT ON playlists
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_playlists_update BEFORE UPDATE ON playlists
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_playlist_entries_insert BEFORE INSERT ON playlist_entries
WHEN EXISTS (SELECT 1 FROM playlists p JOIN users u ON u.id = p.user_id
             JOIN guest_states g ON g.person = u.person
             WHERE p.id = NEW.playlist_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_playlist_entries_update BEFORE UPDATE ON playlist_entries
WHEN EXISTS (SELECT 1 FROM playlists p JOIN users u ON u.id = p.user_id
             JOIN guest_states g ON g.person = u.person
             WHERE p.id = NEW.playlist_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
)sql"},
{56, R"sql(
CREATE TRIGGER guest_ended_listeners_insert BEFORE INSERT ON listeners
WHEN EXISTS (SELECT 1 FROM guest_states g WHERE g.person = NEW.person AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_listeners_update BEFORE UPDATE ON listeners
WHEN EXISTS (SELECT 1 FROM guest_states g WHERE g.person = NEW.person AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_grants_insert BEFORE INSERT ON grants
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
CREATE TRIGGER guest_ended_grants_update BEFORE UPDATE ON grants
WHEN EXISTS (SELECT 1 FROM users u JOIN guest_states g ON g.person = u.person
             WHERE u.id = NEW.user_id AND g.state <> 'live')
BEGIN SELECT RAISE(IGNORE); END;
)sql"},
{57, R"sql(
CREATE TABLE outbox_devices (
  device INTEGER NOT NULL,
  person TEXT NOT NULL,
  user INTEGER NOT NULL,
  epoch TEXT NOT NULL,
  high_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (device, epoch)
);
CREATE INDEX outbox_devices_user ON outbox_devices(user);
CREATE TABLE outbox_applied (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  applied_at INTEGER NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY (device, id)
);
CREATE INDEX outbox_applied_user ON outbox_applied(user);
CREATE INDEX outbox_applied_at ON outbox_applied(applied_at);
CREATE TRIGGER outbox_device_revoked AFTER UPDATE OF revoked_at ON devices
WHEN NEW.revoked_at IS NOT NULL
BEGIN
  DELETE FROM outbox_applied WHERE device = NEW.id;
  DELETE FROM outbox_devices WHERE device = NEW.id;
END;
CREATE TRIGGER outbox_user_removed AFTER UPDATE OF removed_at ON users
WHEN NEW.removed_at IS NOT NULL
BEGIN
  DELETE FROM outbox_applied WHERE user = NEW.id;
  DELETE FROM outbox_devices WHERE user = NEW.id;
END;
)sql"},
{58, R"sql(
CREATE TABLE kept_epochs (
  library TEXT PRIMARY KEY,
  epoch TEXT NOT NULL,
  next_seq INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE kept_changes (
  library TEXT NOT NULL,
  seq INTEGER NOT NULL,
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  params TEXT NOT NULL,
  made_ms INTEGER NOT NULL,
  kept_at INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0,
  first_held INTEGER,
  PRIMARY KEY (library, seq)
);
CREATE TABLE kept_dropped (
  library TEXT NOT NULL,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  words TEXT NOT NULL
);
)sql"},
{59, R"sql(
ALTER TABLE kept_epochs ADD COLUMN as_user INTEGER;
ALTER TABLE kept_changes ADD COLUMN last_try INTEGER;
ALTER TABLE kept_epochs ADD COLUMN as_person TEXT;
ALTER TABLE kept_epochs ADD COLUMN in_household TEXT;
CREATE TABLE outbox_map (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  id TEXT NOT NULL,
  local TEXT NOT NULL,
  uid TEXT NOT NULL,
  PRIMARY KEY (device, user, local)
);
CREATE INDEX outbox_map_change ON outbox_map(device, id);
CREATE TABLE outbox_tally (
  key TEXT PRIMARY KEY,
  n INTEGER NOT NULL
);
INSERT INTO outbox_tally (key, n)
  SELECT 'all', count(*) FROM outbox_applied HAVING count(*) > 0;
INSERT INTO outbox_tally (key, n)
  SELECT 'd:' || device, count(*) FROM outbox_applied GROUP BY device;
INSERT INTO outbox_tally (key, n)
  SELECT 'u:' || user, count(*) FROM outbox_applied GROUP BY user;
CREATE TRIGGER outbox_tally_in AFTER INSERT ON outbox_applied
BEGIN
  INSERT INTO outbox_tally (key, n)
    VALUES ('all', 1), ('d:' || NEW.device, 1), ('u:' || NEW.user, 1)
    ON CONFLICT (key) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER outbox_tally_out AFTER DELETE ON outbox_applied
BEGIN
  UPDATE outbox_tally SET n = n - 1 WHERE key IN ('all', 'd:' || OLD.device, 'u:' || OLD.user);
  DELETE FROM outbox_map WHERE device = OLD.device AND id = OLD.id;
END;
)sql"},
{60, R"sql(
ALTER TABLE kept_dropped ADD COLUMN uid TEXT;
DROP TRIGGER IF EXISTS outbox_tally_in;
DROP TRIGGER IF EXISTS outbox_tally_out;
CREATE TEMP TABLE outbox_applied_copy AS SELECT * FROM main.outbox_applied;
DROP TABLE main.outbox_applied;
CREATE TABLE main.outbox_applied (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  applied_at INTEGER NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY (device, user, id)
);
INSERT INTO main.outbox_applied (device, user, id, seq, applied_at, answer)
  SELECT device, user, id, seq, applied_at, answer FROM temp.outbox_applied_copy;
DROP TABLE temp.outbox_applied_copy;
CREATE INDEX main.outbox_applied_user ON outbox_applied(user);
CREATE INDEX main.outbox_applied_at ON outbox_applied(applied_at);
CREATE TRIGGER outbox_tally_in AFTER INSERT ON outbox_applied
BEGIN
  INSERT INTO outbox_tally (key, n)
    VALUES ('all', 1), ('d:' || NEW.device, 1), ('u:' || NEW.user, 1)
    ON CONFLICT (key) DO UPDATE SET n = n + 1;
END;
CREATE TRIGGER outbox_tally_out AFTER DELETE ON outbox_applied
BEGIN
  UPDATE outbox_tally SET n = n - 1 WHERE key IN ('all', 'd:' || OLD.device, 'u:' || OLD.user);
  DELETE FROM outbox_map WHERE device = OLD.device AND id = OLD.id AND user = OLD.user;
END;
CREATE TABLE outbox_online (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  id TEXT NOT NULL,
  at INTEGER NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY (device, user, id)
);
CREATE TRIGGER outbox_online_out AFTER DELETE ON outbox_online
BEGIN
  DELETE FROM outbox_map WHERE device = OLD.device AND id = OLD.id AND user = OLD.user;
END;
CREATE TRIGGER outbox_online_device_revoked AFTER UPDATE OF revoked_at ON devices
WHEN NEW.revoked_at IS NOT NULL
BEGIN
  DELETE FROM outbox_online WHERE device = NEW.id;
END;
CREATE TRIGGER outbox_online_user_removed AFTER UPDATE OF removed_at ON users
WHEN NEW.removed_at IS NOT NULL
BEGIN
  DELETE FROM outbox_online WHERE user = NEW.id;
END;
CREATE TRIGGER outbox_device_gone AFTER DELETE ON devices
BEGIN
  DELETE FROM outbox_applied WHERE device = OLD.id;
  DELETE FROM outbox_devices WHERE device = OLD.id;
  DELETE FROM outbox_online WHERE device = OLD.id;
  DELETE FROM outbox_map WHERE device = OLD.id;
  DELETE FROM outbox_tally WHERE key = 'd:' || OLD.id;
END;
CREATE TRIGGER outbox_tally_empty AFTER UPDATE OF n ON outbox_tally
WHEN NEW.n <= 0
BEGIN
  DELETE FROM outbox_tally WHERE key = NEW.key;
END;
)sql"},
{61, R"sql(
ALTER TABLE outbox_online ADD COLUMN made INTEGER;
)sql"},
{62, R"sql(
ALTER TABLE kept_dropped ADD COLUMN gone INTEGER NOT NULL DEFAULT 0;
UPDATE kept_dropped SET gone = 1 WHERE uid IS NOT NULL;
)sql"},
{63, R"sql(
DROP TRIGGER IF EXISTS guest_ended_plays_insert;
DROP TRIGGER IF EXISTS guest_ended_stars_insert;
DROP TRIGGER IF EXISTS guest_ended_stars_update;
DROP TRIGGER IF EXISTS guest_ended_ratings_insert;
DROP TRIGGER IF EXISTS guest_ended_ratings_update;
DROP TRIGGER IF EXISTS guest_ended_listening_marks_insert;
DROP TRIGGER IF EXISTS guest_ended_listening_marks_update;
DROP TRIGGER IF EXISTS guest_ended_resume_positions_insert;
DROP TRIGGER IF EXISTS guest_ended_resume_positions_update;
DROP TRIGGER IF EXISTS guest_ended_play_queues_insert;
DROP TRIGGER IF EXISTS guest_ended_play_queues_update;
DROP TRIGGER IF EXISTS guest_ended_playlists_insert;
DROP TRIGGER IF EXISTS guest_ended_playlists_update;
DROP TRIGGER IF EXISTS guest_ended_playlist_entries_insert;
DROP TRIGGER IF EXISTS guest_ended_playlist_entries_update;
DROP TRIGGER IF EXISTS guest_ended_listeners_insert;
DROP TRIGGER IF EXISTS guest_ended_listeners_update;
DROP TRIGGER IF EXISTS guest_ended_grants_insert;
DROP TRIGGER IF EXISTS guest_ended_grants_update;
DROP TRIGGER IF EXISTS outbox_device_revoked;
DROP TRIGGER IF EXISTS outbox_user_removed;
DROP TRIGGER IF EXISTS outbox_tally_in;
DROP TRIGGER IF EXISTS outbox_tally_out;
DROP TRIGGER IF EXISTS outbox_tally_empty;
DROP TRIGGER IF EXISTS outbox_online_out;
DROP TRIGGER IF EXISTS outbox_online_device_revoked;
DROP TRIGGER IF EXISTS outbox_online_user_removed;
DROP TRIGGER IF EXISTS outbox_device_gone;
DROP TRIGGER IF EXISTS outside_keys_one_live_lineage;

CREATE TABLE pick_list (
  device_id INTEGER NOT NULL REFERENCES devices(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  added_by_device INTEGER,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (device_id, user_id)
);

DROP TABLE IF EXISTS household;
DROP TABLE IF EXISTS household_records;
DROP TABLE IF EXISTS household_edition;
DROP TABLE IF EXISTS household_headers;
DROP TABLE IF EXISTS household_forks;
DROP TABLE IF EXISTS household_waiting;
DROP TABLE IF EXISTS household_invites;
DROP TABLE IF EXISTS device_pins;
DROP TABLE IF EXISTS auth_secrets;
DROP TABLE IF EXISTS outside_lineages;
DROP TABLE IF EXISTS outside_headers;
DROP TABLE IF EXISTS outside_forks;
DROP TABLE IF EXISTS outside_revocations;
DROP TABLE IF EXISTS outside_certs;
DROP TABLE IF EXISTS outside_cert_forks;
DROP TABLE IF EXISTS outside_shares;
DROP TABLE IF EXISTS outside_invites;
DROP TABLE IF EXISTS outside_keys;
DROP TABLE IF EXISTS outside_devices;
DROP TABLE IF EXISTS outside_asks;
DROP TABLE IF EXISTS outside_held;
DROP TABLE IF EXISTS outside_joined;
DROP TABLE IF EXISTS outside_approved;
DROP TABLE IF EXISTS outside_carried;
DROP TABLE IF EXISTS outside_declined;
DROP TABLE IF EXISTS outside_left_out_keys;
DROP TABLE IF EXISTS outside_people;
DROP TABLE IF EXISTS outbox_devices;
DROP TABLE IF EXISTS outbox_applied;
DROP TABLE IF EXISTS outbox_map;
DROP TABLE IF EXISTS outbox_tally;
DROP TABLE IF EXISTS outbox_online;
DROP TABLE IF EXISTS kept_epochs;
DROP TABLE IF EXISTS kept_changes;
DROP TABLE IF EXISTS kept_dropped;

UPDATE users SET removed_at = max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000
  WHERE removed_at IS NULL AND kind <> 'owner'
    AND (outside = 1 OR purged_at IS NOT NULL
         OR person IN (SELECT person FROM guest_states WHERE state = 'live'));
DROP TABLE IF EXISTS guest_states;
DROP TABLE IF EXISTS guest_clock;

DROP INDEX IF EXISTS users_person;
ALTER TABLE users DROP COLUMN person;
ALTER TABLE users DROP COLUMN purged_at;
ALTER TABLE users DROP COLUMN outside;
ALTER TABLE users DROP COLUMN pin_hash;
ALTER TABLE users ADD COLUMN level TEXT NOT NULL DEFAULT 'listener' CHECK (level IN ('owner', 'administrator', 'listener'));
ALTER TABLE users ADD COLUMN can_listen INTEGER NOT NULL DEFAULT 1;
ALTER TABLE users ADD COLUMN can_add_devices INTEGER NOT NULL DEFAULT 1;
ALTER TABLE users ADD COLUMN sees_family INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN ends_at INTEGER;
ALTER TABLE users ADD COLUMN removal_no INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN added_by_device INTEGER;
UPDATE users SET level = 'owner', sees_family = 1 WHERE kind = 'owner';
UPDATE users SET level = 'administrator' WHERE kind <> 'owner' AND can_admin = 1;

CREATE TABLE devices_new (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  user_id INTEGER REFERENCES users(id),
  kind TEXT NOT NULL CHECK (kind IN ('window', 'page', 'personal', 'shared')),
  key TEXT,
  label TEXT NOT NULL DEFAULT '',
  login_hash TEXT,
  songs TEXT CHECK (songs IN ('play', 'clean', 'hide')),
  locked INTEGER NOT NULL DEFAULT 0,
  clean_here INTEGER NOT NULL DEFAULT 0,
  added_by_device INTEGER,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER,
  removed_at INTEGER,
  removed_lost INTEGER NOT NULL DEFAULT 0
);
-- Only one page row can stay a page (devices_one_page); the earlier device form
-- allowed several, so every page but the first live one (or the first of all)
-- ends as a removed personal row. Its id stays, so its plays stay.
INSERT INTO devices_new (id, uid, user_id, kind, key, label, login_hash, songs, created_at,
                         last_seen_at, removed_at)
  SELECT d.id, d.uid,
         CASE WHEN d.kind = 'key' AND d.shared = 1 THEN NULL ELSE d.user_id END,
         CASE
           WHEN d.kind = 'local' THEN 'window'
           WHEN d.kind = 'page' AND d.id = (SELECT p.id FROM devices p WHERE p.kind = 'page'
                                            ORDER BY p.revoked_at IS NOT NULL, p.id LIMIT 1)
             THEN 'page'
           WHEN d.kind = 'key' AND d.shared = 1 THEN 'shared'
           ELSE 'personal'
         END,
         CASE WHEN d.kind IN ('key', 'outside') THEN lower(d.endpoint) END,
         d.label,
         CASE WHEN d.kind = 'key' AND d.shared = 1 THEN d.secret_hash END,
         CASE WHEN d.kind = 'key' AND d.shared = 1 THEN 'play' END,
         d.created_at, d.last_seen_at,
         CASE
           WHEN d.revoked_at IS NOT NULL THEN d.revoked_at
           WHEN d.kind NOT IN ('local', 'page') THEN max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000
           WHEN d.kind = 'page' AND d.id <> (SELECT p.id FROM devices p WHERE p.kind = 'page'
                                             ORDER BY p.revoked_at IS NOT NULL, p.id LIMIT 1)
             THEN max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000
           WHEN d.endpoint IS NOT NULL
                AND EXISTS (SELECT 1 FROM devices o
                            WHERE o.id < d.id AND o.revoked_at IS NULL
                              AND lower(o.endpoint) = lower(d.endpoint))
             THEN max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000
         END
  FROM devices d;
DROP TABLE devices;
ALTER TABLE devices_new RENAME TO devices;
CREATE UNIQUE INDEX devices_live_key ON devices(key) WHERE key IS NOT NULL AND removed_at IS NULL;
CREATE UNIQUE INDEX devices_one_window ON devices(kind) WHERE kind = 'window';
CREATE UNIQUE INDEX devices_one_page ON devices(kind) WHERE kind = 'page';
CREATE INDEX devices_user ON devices(user_id);
UPDATE devices SET removed_at = max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000
  WHERE removed_at IS NULL
    AND user_id IN (SELECT id FROM users WHERE removed_at IS NOT NULL);

DROP TABLE IF EXISTS listeners;
CREATE TABLE listeners (
  device_id INTEGER PRIMARY KEY REFERENCES devices(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  at INTEGER NOT NULL,
  last INTEGER NOT NULL,
  pin_epoch INTEGER
);

CREATE TABLE app_passwords_new (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  label TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER,
  revoked_at INTEGER
);
INSERT INTO app_passwords_new (id, user_id, label, created_at, last_used_at, revoked_at)
  SELECT id, user_id, label, created_at, last_used_at,
         coalesce(revoked_at, max(0, CAST(strftime('%s', 'now') AS INTEGER)) * 1000)
  FROM app_passwords;
DROP TABLE app_passwords;
ALTER TABLE app_passwords_new RENAME TO app_passwords;
CREATE INDEX app_passwords_user ON app_passwords(user_id);

CREATE TABLE remembered_keys (
  key TEXT NOT NULL,
  by_user INTEGER NOT NULL REFERENCES users(id),
  by_level TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (key, by_user)
);
CREATE TABLE invites (
  id INTEGER PRIMARY KEY,
  uid TEXT NOT NULL UNIQUE,
  made_by_user INTEGER NOT NULL REFERENCES users(id),
  made_by_device INTEGER,
  made_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  views TEXT,
  explicit TEXT NOT NULL DEFAULT 'allowed',
  sees_family INTEGER NOT NULL DEFAULT 0,
  can_decide INTEGER NOT NULL DEFAULT 0,
  can_download INTEGER NOT NULL DEFAULT 1,
  ends_at INTEGER,
  used_at INTEGER,
  used_by_user INTEGER,
  used_by_device INTEGER,
  revoked_at INTEGER
);
CREATE TABLE notices (
  id INTEGER PRIMARY KEY,
  for_user INTEGER NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL,
  body TEXT NOT NULL,
  made_at INTEGER NOT NULL,
  seen_at INTEGER
);
CREATE INDEX notices_user ON notices(for_user, id);

ALTER TABLE great78_keeps DROP COLUMN by_person;
ALTER TABLE great78_keeps DROP COLUMN by_proof;
ALTER TABLE great78_keeps DROP COLUMN by_pinned;
ALTER TABLE great78_keeps DROP COLUMN by_pins;
)sql"},
{64, R"sql(
CREATE TABLE outbox_devices (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  epoch TEXT NOT NULL,
  high_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (device, epoch)
);
CREATE INDEX outbox_devices_user ON outbox_devices(user);
CREATE TABLE outbox_applied (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  applied_at INTEGER NOT NULL,
  answer TEXT NOT NULL,
  PRIMARY KEY (device, user, id)
);
CREATE INDEX outbox_applied_user ON outbox_applied(user);
CREATE INDEX outbox_applied_at ON outbox_applied(applied_at);
CREATE TABLE outbox_map (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  id TEXT NOT NULL,
  local TEXT NOT NULL,
  uid TEXT NOT NULL,
  PRIMARY KEY (device, user, local)
);
CREATE INDEX outbox_map_change ON outbox_map(device, id);
CREATE TABLE outbox_tally (
  key TEXT PRIMARY KEY,
  n INTEGER NOT NULL
);
CREATE TABLE outbox_online (
  device INTEGER NOT NULL,
  user INTEGER NOT NULL,
  id TEXT NOT NULL,
  at INTEGER NOT NULL,
  answer TEXT NOT NULL,
  made INTEGER,
  PRIMARY KEY (device, user, id)
);
CREATE TABLE kept_epochs (
  library TEXT PRIMARY KEY,
  epoch TEXT NOT NULL,
  next_seq INTEGER NOT NULL DEFAULT 1,
  as_user INTEGER
);
CREATE TABLE kept_changes (
  library TEXT NOT NULL,
  seq INTEGER NOT NULL,
  id TEXT NOT NULL,
  kind TEXT NOT NULL,
  params TEXT NOT NULL,
  made_ms INTEGER NOT NULL,
  kept_at INTEGER NOT NULL,
  as_user INTEGER,
  tries INTEGER NOT NULL DEFAULT 0,
  first_held INTEGER,
  last_try INTEGER,
  PRIMARY KEY (library, seq)
);
CREATE TABLE kept_dropped (
  library TEXT NOT NULL,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  words TEXT NOT NULL,
  as_user INTEGER,
  uid TEXT,
  gone INTEGER NOT NULL DEFAULT 0
);

CREATE TRIGGER outbox_tally_in AFTER INSERT ON outbox_applied
BEGIN
  INSERT INTO outbox_tally (key, n)
    VALUES ('all', 1), ('d:' || NEW.device, 1), ('u:' || NEW.user, 1)
    ON CONFLICT (key) DO UPDATE SET n = n + 1;
END;

CREATE TRIGGER outbox_tally_out AFTER DELETE ON outbox_applied
BEGIN
  UPDATE outbox_tally SET n = n - 1 WHERE key IN ('all', 'd:' || OLD.device, 'u:' || OLD.user);
  DELETE FROM outbox_map WHERE device = OLD.device AND id = OLD.id AND user = OLD.user;
END;

CREATE TRIGGER outbox_online_out AFTER DELETE ON outbox_online
BEGIN
  DELETE FROM outbox_map WHERE device = OLD.device AND id = OLD.id AND user = OLD.user;
END;

CREATE TRIGGER outbox_tally_empty AFTER UPDATE OF n ON outbox_tally
WHEN NEW.n <= 0
BEGIN
  DELETE FROM outbox_tally WHERE key = NEW.key;
END;

CREATE TRIGGER outbox_device_removed AFTER UPDATE OF removed_at ON devices
WHEN NEW.removed_at IS NOT NULL
BEGIN
  DELETE FROM outbox_applied WHERE device = NEW.id;
  DELETE FROM outbox_devices WHERE device = NEW.id;
  DELETE FROM outbox_online WHERE device = NEW.id;
  DELETE FROM outbox_map WHERE device = NEW.id;
  DELETE FROM outbox_tally WHERE key = 'd:' || NEW.id;
END;

CREATE TRIGGER outbox_device_rebound AFTER UPDATE OF user_id ON devices
WHEN OLD.user_id IS NOT NEW.user_id
BEGIN
  DELETE FROM outbox_applied WHERE device = NEW.id;
  DELETE FROM outbox_devices WHERE device = NEW.id;
  DELETE FROM outbox_online WHERE device = NEW.id;
  DELETE FROM outbox_map WHERE device = NEW.id;
  DELETE FROM outbox_tally WHERE key = 'd:' || NEW.id;
END;

CREATE TRIGGER outbox_device_gone AFTER DELETE ON devices
BEGIN
  DELETE FROM outbox_applied WHERE device = OLD.id;
  DELETE FROM outbox_devices WHERE device = OLD.id;
  DELETE FROM outbox_online WHERE device = OLD.id;
  DELETE FROM outbox_map WHERE device = OLD.id;
  DELETE FROM outbox_tally WHERE key = 'd:' || OLD.id;
END;

CREATE TRIGGER outbox_user_removed AFTER UPDATE OF removed_at ON users
WHEN NEW.removed_at IS NOT NULL
BEGIN
  DELETE FROM outbox_applied WHERE user = NEW.id;
  DELETE FROM outbox_devices WHERE user = NEW.id;
  DELETE FROM outbox_online WHERE user = NEW.id;
  DELETE FROM outbox_map WHERE user = NEW.id;
  DELETE FROM outbox_tally WHERE key = 'u:' || NEW.id;
END;
)sql"},
{65, R"sql(
ALTER TABLE users ADD COLUMN guest INTEGER CHECK (guest IS NULL OR guest IN (0, 1));
CREATE UNIQUE INDEX users_one_guest ON users((1)) WHERE guest IS NOT NULL;
)sql"},
{66, R"sql(
ALTER TABLE invites ADD COLUMN kind TEXT NOT NULL DEFAULT 'single';
ALTER TABLE invites ADD COLUMN for_user INTEGER;
ALTER TABLE invites ADD COLUMN max_allows INTEGER;
ALTER TABLE invites ADD COLUMN allows INTEGER NOT NULL DEFAULT 0;
CREATE TABLE invite_arrivals (
  id INTEGER PRIMARY KEY,
  invite_id INTEGER NOT NULL REFERENCES invites(id),
  key TEXT NOT NULL,
  says TEXT NOT NULL DEFAULT '',
  label TEXT NOT NULL DEFAULT '',
  code TEXT NOT NULL,
  wait_hash TEXT NOT NULL,
  asked_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'waiting',
  decided_at INTEGER,
  decided_by INTEGER,
  person_id INTEGER,
  device_id INTEGER
);
CREATE UNIQUE INDEX invite_arrivals_one_wait ON invite_arrivals(key) WHERE state = 'waiting';
CREATE INDEX invite_arrivals_invite ON invite_arrivals(invite_id, state);
)sql"},
{67, R"sql(
CREATE TABLE device_asks (
  id INTEGER PRIMARY KEY,
  device_id INTEGER NOT NULL REFERENCES devices(id),
  what TEXT NOT NULL CHECK (what IN ('lock', 'unlock', 'add_library', 'remove_library', 'clean_on', 'clean_off', 'reset')),
  detail TEXT NOT NULL DEFAULT '',
  asked_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'waiting' CHECK (state IN ('waiting', 'allowed', 'refused', 'used')),
  decided_by INTEGER,
  decided_at INTEGER,
  decided_how TEXT
);
CREATE INDEX device_asks_device ON device_asks(device_id, state);
ALTER TABLE devices ADD COLUMN locked_heard INTEGER NOT NULL DEFAULT 0;
)sql"},
{68, R"sql(
CREATE TABLE cards (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  name TEXT NOT NULL,
  colour TEXT NOT NULL,
  picture BLOB,
  from_device INTEGER NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE person_labels (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  label TEXT NOT NULL,
  by_user INTEGER NOT NULL,
  at INTEGER NOT NULL
);
)sql"},
{69, R"sql(
ALTER TABLE devices ADD COLUMN follow BLOB CHECK (follow IS NULL OR length(follow) = 32);
UPDATE devices SET follow = randomblob(32) WHERE kind = 'personal' AND removed_at IS NULL;
)sql"},
{70, R"sql(
ALTER TABLE invites ADD COLUMN life_ms INTEGER CHECK (life_ms IS NULL OR life_ms > 0);
ALTER TABLE invites ADD COLUMN end_cap INTEGER;
ALTER TABLE invites ADD COLUMN shown_at INTEGER;
ALTER TABLE invites ADD COLUMN shown_by_user INTEGER;
ALTER TABLE invites ADD COLUMN shown_by_device INTEGER;
)sql"},
{71, R"sql(
CREATE TABLE kept_libraries (
  library TEXT PRIMARY KEY,
  outbox_library TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  hints TEXT NOT NULL DEFAULT '[]',
  owner INTEGER NOT NULL DEFAULT 0,
  ends_at INTEGER,
  last_contact INTEGER,
  ask_reason TEXT NOT NULL DEFAULT '',
  ask_by TEXT NOT NULL DEFAULT '',
  ask_at INTEGER
);
CREATE TABLE kept_lists (
  library TEXT NOT NULL REFERENCES kept_libraries(library) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  ref TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  facts TEXT NOT NULL DEFAULT '{}',
  added_at INTEGER NOT NULL,
  planned_at INTEGER,
  note TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (library, kind, ref)
);
CREATE TABLE kept_songs (
  library TEXT NOT NULL REFERENCES kept_libraries(library) ON DELETE CASCADE,
  file INTEGER NOT NULL,
  path TEXT NOT NULL,
  size INTEGER NOT NULL,
  hash TEXT NOT NULL DEFAULT '',
  format TEXT NOT NULL DEFAULT '',
  duration_ms INTEGER,
  meta TEXT NOT NULL DEFAULT '{}',
  state TEXT NOT NULL DEFAULT 'wanted',
  bytes_done INTEGER NOT NULL DEFAULT 0,
  verified INTEGER NOT NULL DEFAULT 0,
  tries INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (library, file)
);
CREATE TABLE kept_list_songs (
  library TEXT NOT NULL,
  kind TEXT NOT NULL,
  ref TEXT NOT NULL,
  file INTEGER NOT NULL,
  pos INTEGER NOT NULL,
  PRIMARY KEY (library, kind, ref, file),
  FOREIGN KEY (library, kind, ref) REFERENCES kept_lists(library, kind, ref) ON DELETE CASCADE
);
CREATE INDEX kept_list_songs_file ON kept_list_songs(library, file);
CREATE TABLE kept_asks (
  library TEXT NOT NULL REFERENCES kept_libraries(library) ON DELETE CASCADE,
  file INTEGER NOT NULL,
  state TEXT NOT NULL,
  PRIMARY KEY (library, file)
);
)sql"},
{72, R"sql(
ALTER TABLE kept_lists ADD COLUMN stopped INTEGER NOT NULL DEFAULT 0;
)sql"},
}};
// clang-format on

constexpr bool numbered_in_order() {
    for (std::size_t i = 0; i < kScripts.size(); ++i) {
        if (kScripts[i].version != static_cast<int>(i) + 1) return false;
    }
    return true;
}
static_assert(numbered_in_order(), "migration scripts must be numbered 1, 2, 3, ... in order");

}  // namespace

std::span<const Migration> migration_scripts() {
    return kScripts;
}

}  // namespace vz::store
