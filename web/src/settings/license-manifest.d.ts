declare module 'virtual:license-manifest' {
  import type { LicenseEntry } from './licenses';
  export function licenseManifest(): LicenseEntry[];
}
