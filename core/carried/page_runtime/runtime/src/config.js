// What this build of the runtime is.
export const VERSION = "1.32.1";
export const HOSTED_HOST = "@WISP_HOSTED_HOST@";
