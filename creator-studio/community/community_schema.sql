-- The community service's tables: published raid maps and daily leaderboard scores.
--
-- Every player is a login role in the group quorvex_player. Row-level security lets a player read
-- every row, insert rows only as itself and change or delete only its own rows; another player's
-- rows are invisible to UPDATE and DELETE, which then touch nothing. Owner, record name and time are
-- filled in by the server, never by the client.
--
-- Apply with `quorvex-maps init-schema` (or psql -f) as the role that owns the database; it needs
-- CREATEROLE the first time, to create the group. Applying it again changes nothing.

BEGIN;

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'quorvex_player') THEN
        CREATE ROLE quorvex_player NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS community;

CREATE TABLE IF NOT EXISTS community.blueprints (
    record_name  uuid        PRIMARY KEY DEFAULT gen_random_uuid(),
    record_type  text        NOT NULL DEFAULT 'KytUGCStageBlueprint'
                             CHECK (record_type = 'KytUGCStageBlueprint'),
    map_id       text        NOT NULL,
    title        text        NOT NULL,
    author       text        NOT NULL,
    district     text        NOT NULL,
    payload_json text,       -- the whole map as compact JSON; absent when it could not be encoded
    owner_role   name        NOT NULL DEFAULT current_user,
    created_at   timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS blueprints_by_time ON community.blueprints (created_at DESC);

CREATE TABLE IF NOT EXISTS community.leaderboard_scores (
    score_id       uuid        PRIMARY KEY DEFAULT gen_random_uuid(),
    leaderboard_id text        NOT NULL,
    player_role    name        NOT NULL DEFAULT current_user,
    score          bigint      NOT NULL,
    context        bigint      NOT NULL,
    created_at     timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS leaderboard_scores_by_board
    ON community.leaderboard_scores (leaderboard_id, context, score DESC);

-- FORCE: the owner's own sessions obey the policies too.
ALTER TABLE community.blueprints ENABLE ROW LEVEL SECURITY;
ALTER TABLE community.blueprints FORCE ROW LEVEL SECURITY;
ALTER TABLE community.leaderboard_scores ENABLE ROW LEVEL SECURITY;
ALTER TABLE community.leaderboard_scores FORCE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS blueprints_read_all ON community.blueprints;
CREATE POLICY blueprints_read_all ON community.blueprints FOR SELECT USING (true);
DROP POLICY IF EXISTS blueprints_insert_own ON community.blueprints;
CREATE POLICY blueprints_insert_own ON community.blueprints FOR INSERT
    WITH CHECK (owner_role = current_user);
DROP POLICY IF EXISTS blueprints_update_own ON community.blueprints;
CREATE POLICY blueprints_update_own ON community.blueprints FOR UPDATE
    USING (owner_role = current_user) WITH CHECK (owner_role = current_user);
DROP POLICY IF EXISTS blueprints_delete_own ON community.blueprints;
CREATE POLICY blueprints_delete_own ON community.blueprints FOR DELETE
    USING (owner_role = current_user);

DROP POLICY IF EXISTS scores_read_all ON community.leaderboard_scores;
CREATE POLICY scores_read_all ON community.leaderboard_scores FOR SELECT USING (true);
DROP POLICY IF EXISTS scores_insert_own ON community.leaderboard_scores;
CREATE POLICY scores_insert_own ON community.leaderboard_scores FOR INSERT
    WITH CHECK (player_role = current_user);
DROP POLICY IF EXISTS scores_delete_own ON community.leaderboard_scores;
CREATE POLICY scores_delete_own ON community.leaderboard_scores FOR DELETE
    USING (player_role = current_user);

-- Players write only the columns they own; record name, owner and time stay the server's.
-- A score, once submitted, is never changed.
REVOKE ALL ON community.blueprints, community.leaderboard_scores FROM PUBLIC;
GRANT USAGE ON SCHEMA community TO quorvex_player;
GRANT SELECT, DELETE ON community.blueprints, community.leaderboard_scores TO quorvex_player;
GRANT INSERT (map_id, title, author, district, payload_json) ON community.blueprints
    TO quorvex_player;
GRANT UPDATE (title, author, district, payload_json) ON community.blueprints TO quorvex_player;
GRANT INSERT (leaderboard_id, score, context) ON community.leaderboard_scores TO quorvex_player;

COMMIT;
