// The gateway's view of the exposed schemas: relations, columns, keys, foreign
// keys and functions. Every identifier in a request is checked against it.
import type pg from 'pg';

export interface Column {
  name: string;
  /** format_type() text, e.g. `timestamp with time zone`, `text[]`. */
  type: string;
  /** pg_type.typname, e.g. `timestamptz`, `_text` (the realtime column type). */
  typname: string;
  generated: boolean;
}

export interface ForeignKey {
  name: string;
  fromSchema: string;
  fromTable: string;
  fromColumns: string[];
  toSchema: string;
  toTable: string;
  toColumns: string[];
}

export interface Relation {
  schema: string;
  name: string;
  kind: string;
  columns: Map<string, Column>;
  primaryKey: string[];
  uniqueKeys: string[][];
}

export interface FunctionArg {
  name: string;
  type: string;
  isArray: boolean;
  hasDefault: boolean;
}

export interface Func {
  schema: string;
  name: string;
  args: FunctionArg[];
  returnsSet: boolean;
  returnsVoid: boolean;
  /** Columns of the result rows when the function returns rows; null for scalars. */
  resultColumns: string[] | null;
  volatile: boolean;
}

export class Catalog {
  relations = new Map<string, Relation>();
  foreignKeys: ForeignKey[] = [];
  functions = new Map<string, Func[]>();

  relation(schema: string, name: string): Relation | undefined {
    return this.relations.get(`${schema}.${name}`);
  }

  functionsNamed(schema: string, name: string): Func[] {
    return this.functions.get(`${schema}.${name}`) ?? [];
  }

  static async load(db: pg.Pool | pg.Client, schemas: string[]): Promise<Catalog> {
    const cat = new Catalog();
    const rels = await db.query(
      `select c.oid, n.nspname, c.relname, c.relkind
         from pg_class c join pg_namespace n on n.oid = c.relnamespace
        where n.nspname = any($1) and c.relkind in ('r','v','m','p','f')`,
      [schemas],
    );
    const byOid = new Map<number, Relation>();
    for (const r of rels.rows) {
      const rel: Relation = { schema: r.nspname, name: r.relname, kind: r.relkind, columns: new Map(), primaryKey: [], uniqueKeys: [] };
      byOid.set(r.oid, rel);
      cat.relations.set(`${r.nspname}.${r.relname}`, rel);
    }
    const oids = [...byOid.keys()];
    const cols = await db.query(
      `select a.attrelid, a.attname, format_type(a.atttypid, a.atttypmod) as type, t.typname, a.attgenerated <> '' as generated
         from pg_attribute a join pg_type t on t.oid = a.atttypid
        where a.attrelid = any($1) and a.attnum > 0 and not a.attisdropped
        order by a.attrelid, a.attnum`,
      [oids],
    );
    for (const c of cols.rows) {
      byOid.get(c.attrelid)?.columns.set(c.attname, { name: c.attname, type: c.type, typname: c.typname, generated: c.generated });
    }
    const cons = await db.query(
      `select con.conname, con.contype, con.conrelid, con.confrelid,
              array(select a.attname::text from unnest(con.conkey) with ordinality k(n, i)
                    join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n order by k.i) as cols,
              array(select a.attname::text from unnest(con.confkey) with ordinality k(n, i)
                    join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n order by k.i) as fcols
         from pg_constraint con
        where con.conrelid = any($1) and con.contype in ('p','u','f')`,
      [oids],
    );
    for (const c of cons.rows) {
      const rel = byOid.get(c.conrelid);
      if (!rel) continue;
      if (c.contype === 'p') rel.primaryKey = c.cols;
      else if (c.contype === 'u') rel.uniqueKeys.push(c.cols);
      else {
        const to = byOid.get(c.confrelid);
        if (!to) continue;
        cat.foreignKeys.push({
          name: c.conname,
          fromSchema: rel.schema,
          fromTable: rel.name,
          fromColumns: c.cols,
          toSchema: to.schema,
          toTable: to.name,
          toColumns: c.fcols,
        });
      }
    }
    const fns = await db.query(
      `select n.nspname, p.proname, p.proretset, p.provolatile, p.pronargs, p.pronargdefaults,
              p.proargnames, p.proargmodes::text[] as proargmodes,
              array(select format_type(t, null) from unnest(p.proargtypes) t) as argtypes,
              array(select (select typcategory = 'A' from pg_type where oid = t) from unnest(p.proargtypes) t) as argarrays,
              rt.typname as rettypname, rt.typrelid,
              case when rt.typrelid <> 0 then array(select attname::text from pg_attribute
                   where attrelid = rt.typrelid and attnum > 0 and not attisdropped order by attnum) end as relcols
         from pg_proc p join pg_namespace n on n.oid = p.pronamespace
         join pg_type rt on rt.oid = p.prorettype
        where n.nspname = any($1) and p.prokind = 'f'`,
      [schemas],
    );
    for (const f of fns.rows) {
      const names: string[] = f.proargnames ?? [];
      const modes: string[] | null = f.proargmodes;
      const inNames = modes ? names.filter((_, i) => modes[i] === 'i' || modes[i] === 'b' || modes[i] === 'v') : names.slice(0, f.pronargs);
      const outNames = modes ? names.filter((_, i) => modes[i] === 't' || modes[i] === 'o' || modes[i] === 'b') : [];
      const args: FunctionArg[] = (f.argtypes as string[]).map((type, i) => ({
        name: inNames[i] ?? '',
        type,
        isArray: f.argarrays[i],
        hasDefault: i >= f.pronargs - f.pronargdefaults,
      }));
      const fn: Func = {
        schema: f.nspname,
        name: f.proname,
        args,
        returnsSet: f.proretset,
        returnsVoid: f.rettypname === 'void',
        resultColumns: f.relcols ?? (outNames.length > 0 ? outNames : null),
        volatile: f.provolatile === 'v',
      };
      const key = `${f.nspname}.${f.proname}`;
      cat.functions.set(key, [...(cat.functions.get(key) ?? []), fn]);
    }
    return cat;
  }
}
