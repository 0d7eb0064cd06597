-- Statement time limits of the API roles, as a hosted project sets them on
-- the roles. The gateway applies a role's settings to every transaction it
-- runs as that role (it connects as authenticator and switches role, so the
-- settings of a login would never reach it). service_role has none: tools and
-- tests run as long as they need.
alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '8s';
