-- Nothing of the team's data is for callers who are not signed in: the
-- anonymous role loses its rights on every table, view and sequence of the
-- public schema, now and for whatever later migrations create, so that a
-- policy written "to public" cannot open a table to the world. Row security
-- stays the rule for signed-in users.

revoke all on all tables in schema public from anon;
revoke all on all sequences in schema public from anon;
alter default privileges in schema public revoke all on tables from anon;
alter default privileges in schema public revoke all on sequences from anon;
alter default privileges in schema public revoke execute on functions from anon;
