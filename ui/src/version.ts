/** The program's version, the same as the desktop core's. */
export const APP_VERSION = "0.6.0";
