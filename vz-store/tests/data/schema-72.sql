-- The library database at schema version 72, written out whole: every table in
-- its final column order, every named index and the eight triggers. The schema
-- tests build a new database through all migration scripts and compare it with
-- this file, column by column.

-- Settings, generations, policies, review and decisions.

CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE device_settings (
  device_id INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (device_id, key)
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

CREATE TABLE policy_removals (
  name TEXT PRIMARY KEY,
  removed_at INTEGER NOT NULL
);

CREATE TABLE catalog_cache (
  service TEXT NOT NULL,
  key TEXT NOT NULL,
  fetched_at INTEGER NOT NULL,
  body BLOB,
  PRIMARY KEY (service, key)
);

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
  group_id INTEGER REFERENCES recon_groups(id),
  file_id INTEGER REFERENCES files(id),
  content_id INTEGER REFERENCES contents(id),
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
  item_id INTEGER REFERENCES review_items(id) ON DELETE SET NULL,
  actor TEXT NOT NULL DEFAULT 'user',
  batch TEXT
);
CREATE INDEX decisions_subject ON decisions(kind, subject, id);
CREATE INDEX decisions_batch ON decisions(batch);

CREATE TABLE decision_files (
  decision_id INTEGER NOT NULL REFERENCES decisions(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL,
  PRIMARY KEY (decision_id, file_id)
) WITHOUT ROWID;
CREATE INDEX decision_files_file ON decision_files(file_id);

CREATE TABLE suggestions (
  kind TEXT NOT NULL,
  subject TEXT NOT NULL,
  action TEXT NOT NULL,
  value TEXT,
  files TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (kind, subject)
);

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

-- Inventory, evidence and jobs.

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

CREATE TABLE external_tags (
  source_id INTEGER NOT NULL REFERENCES sources(id),
  rel_path BLOB NOT NULL,
  provider TEXT NOT NULL,
  ord INTEGER NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (source_id, rel_path, provider, ord)
) WITHOUT ROWID;

CREATE TABLE jobs (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  state TEXT NOT NULL,
  params TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  active_ms INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  then_steps TEXT NOT NULL DEFAULT ''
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

CREATE TABLE audio_digests (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  digest INTEGER,
  error TEXT
);
CREATE INDEX audio_digests_digest ON audio_digests(digest);

CREATE TABLE alignments (
  lead_content INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  copy_content INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  algorithm TEXT NOT NULL,
  coarse_s REAL NOT NULL,
  body TEXT NOT NULL,
  measured_at INTEGER NOT NULL,
  PRIMARY KEY (lead_content, copy_content, algorithm)
);

-- Reconciliation and measurements.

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
  doubt TEXT,
  rival TEXT,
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
  nearest_file INTEGER REFERENCES files(id),
  refused TEXT,
  PRIMARY KEY (group_id, medium, position)
);

CREATE TABLE recon_loose (
  run_id INTEGER NOT NULL REFERENCES recon_runs(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES files(id),
  reason TEXT NOT NULL,
  PRIMARY KEY (run_id, file_id)
);

CREATE TABLE recon_sound (
  run_id INTEGER NOT NULL REFERENCES recon_runs(id) ON DELETE CASCADE,
  key INTEGER NOT NULL,
  content_id INTEGER NOT NULL REFERENCES contents(id),
  file_id INTEGER NOT NULL REFERENCES files(id),
  similarity REAL NOT NULL,
  PRIMARY KEY (run_id, content_id)
);
CREATE INDEX recon_sound_key ON recon_sound(run_id, key);

CREATE TABLE recon_hidden (
  group_id INTEGER NOT NULL REFERENCES recon_groups(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES files(id),
  medium INTEGER NOT NULL,
  position INTEGER NOT NULL,
  after_ms INTEGER NOT NULL,
  in_file INTEGER NOT NULL,
  PRIMARY KEY (group_id, file_id)
);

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

CREATE TABLE word_timings (
  content_id INTEGER NOT NULL REFERENCES contents(id) ON DELETE CASCADE,
  lyrics_hash TEXT NOT NULL,
  aligner TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  body TEXT NOT NULL,
  stems TEXT,
  PRIMARY KEY (content_id, lyrics_hash, aligner)
);

CREATE TABLE loudness (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  lufs REAL,
  peak_dbfs REAL,
  error TEXT,
  histogram BLOB
);

CREATE TABLE layouts (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  seconds REAL NOT NULL,
  fingerprint BLOB NOT NULL,
  levels BLOB NOT NULL
);

CREATE TABLE envelopes (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  hop_ms INTEGER NOT NULL,
  data BLOB NOT NULL
);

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

CREATE TABLE content_recordings (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  body TEXT NOT NULL,
  looked_at INTEGER NOT NULL
);

CREATE TABLE content_sounds (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  body TEXT NOT NULL,
  heard_at INTEGER NOT NULL
);

CREATE TABLE explicit_status (
  content_id INTEGER PRIMARY KEY REFERENCES contents(id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('explicit', 'clean')),
  source TEXT NOT NULL CHECK (source IN ('mark', 'album-mark', 'tag', 'name', 'album-name', 'copy')),
  inputs INTEGER NOT NULL
);

-- Charts, Great 78 and lists.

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

CREATE TABLE great78_kept (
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
  state TEXT NOT NULL,
  reason TEXT,
  tries INTEGER NOT NULL DEFAULT 0,
  done_bytes INTEGER NOT NULL DEFAULT 0,
  queued_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX great78_keeps_live ON great78_keeps(collection, item, file_name) WHERE state IN ('waiting', 'running');
CREATE INDEX great78_keeps_state ON great78_keeps(state, id);

CREATE TABLE great78_loudness (
  side TEXT NOT NULL,
  sound TEXT NOT NULL,
  version INTEGER NOT NULL,
  measured_at INTEGER NOT NULL,
  lufs REAL,
  peak_dbfs REAL NOT NULL,
  envelope BLOB,
  PRIMARY KEY (side, sound)
);

CREATE TABLE great78_transcripts (
  side TEXT PRIMARY KEY,
  file TEXT NOT NULL,
  cues TEXT NOT NULL,
  fetched_ms INTEGER NOT NULL
);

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
  deleted_at INTEGER,
  others_change INTEGER NOT NULL DEFAULT 0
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

CREATE TABLE playlist_shares (
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  PRIMARY KEY (playlist_id, user_id)
);
CREATE INDEX playlist_shares_user ON playlist_shares(user_id);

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

-- People, devices and access.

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
  removed_at INTEGER,
  can_download INTEGER NOT NULL DEFAULT 0,
  login TEXT,
  level TEXT NOT NULL DEFAULT 'listener' CHECK (level IN ('owner', 'administrator', 'listener')),
  can_listen INTEGER NOT NULL DEFAULT 1,
  can_add_devices INTEGER NOT NULL DEFAULT 1,
  sees_family INTEGER NOT NULL DEFAULT 0,
  ends_at INTEGER,
  removal_no INTEGER NOT NULL DEFAULT 0,
  added_by_device INTEGER,
  guest INTEGER CHECK (guest IS NULL OR guest IN (0, 1))
);
CREATE UNIQUE INDEX users_one_owner ON users(kind) WHERE kind = 'owner';
CREATE UNIQUE INDEX users_login ON users(login) WHERE login IS NOT NULL;
CREATE UNIQUE INDEX users_one_guest ON users((1)) WHERE guest IS NOT NULL;

CREATE TABLE devices (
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
  removed_lost INTEGER NOT NULL DEFAULT 0,
  locked_heard INTEGER NOT NULL DEFAULT 0,
  follow BLOB CHECK (follow IS NULL OR length(follow) = 32)
);
CREATE UNIQUE INDEX devices_live_key ON devices(key) WHERE key IS NOT NULL AND removed_at IS NULL;
CREATE UNIQUE INDEX devices_one_window ON devices(kind) WHERE kind = 'window';
CREATE UNIQUE INDEX devices_one_page ON devices(kind) WHERE kind = 'page';
CREATE INDEX devices_user ON devices(user_id);

CREATE TABLE app_passwords (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  label TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER,
  revoked_at INTEGER
);
CREATE INDEX app_passwords_user ON app_passwords(user_id);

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
  revoked_at INTEGER,
  kind TEXT NOT NULL DEFAULT 'single',
  for_user INTEGER,
  max_allows INTEGER,
  allows INTEGER NOT NULL DEFAULT 0,
  life_ms INTEGER CHECK (life_ms IS NULL OR life_ms > 0),
  end_cap INTEGER,
  shown_at INTEGER,
  shown_by_user INTEGER,
  shown_by_device INTEGER
);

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

CREATE TABLE pick_list (
  device_id INTEGER NOT NULL REFERENCES devices(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  added_by_device INTEGER,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (device_id, user_id)
);

CREATE TABLE listeners (
  device_id INTEGER PRIMARY KEY REFERENCES devices(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  at INTEGER NOT NULL,
  last INTEGER NOT NULL,
  pin_epoch INTEGER
);

CREATE TABLE remembered_keys (
  key TEXT NOT NULL,
  by_user INTEGER NOT NULL REFERENCES users(id),
  by_level TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (key, by_user)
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

-- Views, plays and personal marks.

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

-- Kept copies and outbox.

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
  stopped INTEGER NOT NULL DEFAULT 0,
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
