import {
  AlignJustify,
  AlignLeft,
  Bookmark,
  Braces,
  Code,
  Hash,
  Image,
  Link,
  Mail,
  MapPin,
  Phone,
  Table,
  type LucideIcon,
} from 'lucide-react';
import type { DisplayKind } from './present';

export const KIND_ICONS: Record<DisplayKind, LucideIcon> = {
  image: Image,
  snippet: Bookmark,
  json: Braces,
  code: Code,
  url: Link,
  email: Mail,
  postal: MapPin,
  phone: Phone,
  number: Hash,
  table: Table,
  lines: AlignJustify,
  text: AlignLeft,
};

export function KindIcon({ kind }: { kind: DisplayKind }) {
  const Icon = KIND_ICONS[kind];
  return <Icon size={16} strokeWidth={2} aria-hidden="true" />;
}
